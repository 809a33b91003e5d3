// Rigid-body physics for loose parts of a scene, on Bullet: bodies hinged together by joints
// that the artist places as objects named "joint_<kind>:<A>-<B>", kinematic anchors ("attach" in
// the name) and collision spheres that follow their animated objects, all simulated at a fixed
// step in the space of one reference object (so a moving vehicle carries the simulation along,
// and gravity pulls along the reference's -z). Dynamic bodies write their transforms back onto
// their objects, which become children of the scene root.
// Does not: remove single bodies from the world, or draw (its debug lines go to the process-wide
// debug display). Main thread only.
#pragma once

#include "Platform/D3DX/D3DX9.h"

#include <btBulletDynamicsCommon.h>

#include <functional>
#include <memory>
#include <vector>

static_assert(sizeof(btScalar) == 4, "the engine links Bullet's single-precision build");

class CDebugInfo;
class GeomObject;
class Object;
class Scene;
class TuningControl;

// Bullet's debug lines and texts, moved from reference space into the world.
class BulletDebugDraw : public btIDebugDraw {
public:
    using btIDebugDraw::drawLine;
    void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override;
    void drawContactPoint(const btVector3&, const btVector3&, btScalar, int,
                          const btVector3&) override
    {
    }
    void reportErrorWarning(const char*) override {}
    void draw3dText(const btVector3& location, const char* text) override;
    void setDebugMode(int mode) override { m_DebugMode = mode; }
    int getDebugMode() const override { return m_DebugMode; }

    void SetReferenceObject(Object* pReference) { m_pReference = pReference; }

private:
    D3DXVECTOR3 ToWorld(const btVector3& point) const;

    CDebugInfo* m_pDebugInfo = nullptr;  // fetched on first use
    int m_DebugMode = 0;
    Object* m_pReference = nullptr;
};

struct PhysicsBody {
    btRigidBody* pBody = nullptr;  // owned by the system
    GeomObject* pObject = nullptr;
    bool bKinematic = false;
    // World matrix × inverse reference world: for kinematic bodies as of the last update, for
    // dynamic ones as of creation.
    D3DXMATRIX Relative;
};

class PhysicsSystem {
public:
    PhysicsSystem();
    // Takes its "Physics." handlers off the tuning tree it registered with.
    ~PhysicsSystem();
    PhysicsSystem(const PhysicsSystem&) = delete;
    PhysicsSystem& operator=(const PhysicsSystem&) = delete;

    // Before Init.
    void SetReferenceObject(Object* pReference);
    void RegisterTuning(TuningControl& tuning);
    // Builds the world and a body pair and joint for every "joint_..." object of the scene. A
    // joint whose name does not follow the pattern, or names a missing geometry object, is
    // skipped with a log line. A second call releases the first world and all in it first.
    void Init(Scene& scene);
    btRigidBody* CreateBoxBody(GeomObject* pObject, Object* pNewParent);
    // A hidden kinematic sphere that follows the object and collides with the dynamic jointed
    // bodies.
    void AddSphereBody(GeomObject* pObject);
    // Runs the fixed steps the elapsed time (at most ten steps' worth) pays for, ten at most
    // whatever the step; the remainder below one step carries over to the next call.
    void Update(float elapsedSeconds);

    btTransform GetRelativeTransform(GeomObject* pObject) const;
    void WriteBack(GeomObject* pObject, btRigidBody* pBody);

    // The tuning handlers.
    void SetConstraintParams(float stopCfm, float stopErp, float erp);
    void SetDamping(float linear, float angular);
    // A step that is not above 0, and an iteration count outside 1..1000, are refused with a
    // log line; the previous value stays.
    void SetUpdateParams(float step, int iterations);
    void SetDrawDebugInfo(bool bDraw) { m_bDrawDebugInfo = bDraw; }
    void SetLimit(float limit);

    // Called after every fixed step (debug displays, tests).
    void SetStepCallback(std::function<void()> callback) { m_StepCallback = std::move(callback); }

    const std::vector<PhysicsBody>& GetBodies() const { return m_Bodies; }
    const std::vector<btGeneric6DofConstraint*>& GetConstraints() const { return m_Constraints; }
    btDiscreteDynamicsWorld* GetWorld() const { return m_pWorld.get(); }
    float GetAccumulator() const { return m_Accumulator; }
    float GetUpdateStep() const { return m_UpdateStep; }
    int GetUpdateIterations() const { return m_UpdateIterations; }

private:
    // Takes the bodies and joints out of the world, then destroys it and its parts.
    void ReleaseWorld();
    void AddBody(btRigidBody* pBody, GeomObject* pObject, bool bKinematic, int group, int mask);
    btRigidBody* MakeBody(float mass, const btTransform& start, const btTransform& centerOfMass,
                          std::unique_ptr<btCollisionShape> pShape);
    D3DXMATRIX InverseReference() const;

    std::unique_ptr<btBroadphaseInterface> m_pBroadphase;
    std::unique_ptr<btDefaultCollisionConfiguration> m_pConfiguration;
    std::unique_ptr<btCollisionDispatcher> m_pDispatcher;
    std::unique_ptr<btSequentialImpulseConstraintSolver> m_pSolver;
    std::unique_ptr<btDiscreteDynamicsWorld> m_pWorld;
    std::vector<std::unique_ptr<btCollisionShape>> m_Shapes;
    std::vector<std::unique_ptr<btMotionState>> m_MotionStates;
    std::vector<std::unique_ptr<btRigidBody>> m_OwnedBodies;
    std::vector<std::unique_ptr<btGeneric6DofConstraint>> m_OwnedConstraints;

    std::vector<PhysicsBody> m_Bodies;
    Object* m_pReference = nullptr;
    std::vector<btGeneric6DofConstraint*> m_Constraints;
    BulletDebugDraw m_DebugDraw;
    float m_DampingLinear = 0.95f;
    float m_DampingAngular = 0.3f;
    float m_UpdateStep = 0.01f;
    int m_UpdateIterations = 15;
    bool m_bDrawDebugInfo = false;
    float m_Accumulator = 0.0f;
    TuningControl* m_pTuning = nullptr;
    std::function<void()> m_StepCallback;
};

// The matrix's rotation (as a quaternion) and its fourth row as origin.
btTransform MatrixToTransform(const D3DXMATRIX& matrix);
