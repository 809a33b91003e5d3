/*
 * Implements the scene tree's nodes: building them from pack records, cloning, linking, and the
 * per-frame pass that turns local matrices into world matrices. UpdateHierarchy runs a node's
 * modifiers, then updates each child with this node's world matrix and descends, so a node's own
 * Update must come before its UpdateHierarchy. Update animates, multiplies by the parent and, for
 * billboards, turns the result towards the camera set by SetSceneCamera. Child and modifier lists
 * hold plain pointers.
 */
#include "Objects/Object.h"

#include "Objects/Camera.h"
#include "Objects/GeometryTests.h"
#include "Objects/ScenePack.h"
#include "Utils/Log.h"
#include "Utils/ObjectModifier.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace {

bool g_bModifiersEnabled = true;
// While this is null, billboards keep their ordinary world matrix.
Camera* g_pSceneCamera = nullptr;

// A rotation with the given rows and no translation.
D3DXMATRIX RowsMatrix(const D3DXVECTOR3& r0, const D3DXVECTOR3& r1, const D3DXVECTOR3& r2)
{
    // With row vectors, the rows are where the local X, Y and Z axes end up.
    return D3DXMATRIX(r0.x, r0.y, r0.z, 0.0f, r1.x, r1.y, r1.z, 0.0f, r2.x, r2.y, r2.z, 0.0f, 0.0f,
                      0.0f, 0.0f, 1.0f);
}

D3DXVECTOR3 Translation(const D3DXMATRIX& m)
{
    return {m._41, m._42, m._43};
}

std::array<uint32_t, 65536>& FastSqrtTable()
{
    static std::array<uint32_t, 65536> s_Table;
    return s_Table;
}

}  // namespace

// ---- Process-wide switches ---------------------------------------------------------------------

void SetModifiersEnabled(bool enabled)
{
    g_bModifiersEnabled = enabled;
}
bool GetModifiersEnabled()
{
    return g_bModifiersEnabled;
}
void SetSceneCamera(Camera* camera)
{
    g_pSceneCamera = camera;
}
Camera* GetSceneCamera()
{
    return g_pSceneCamera;
}

// ---- Maths helpers -----------------------------------------------------------------------------

D3DXMATRIX IdentityMatrix()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// Fills the mantissa table for FastSqrt. The lower half serves even biased exponents and the upper
// half odd ones, each entry standing for one value of the top 15 mantissa bits. Only the 23
// mantissa bits of the root are kept, since FastSqrt supplies the exponent.
void BuildFastSqrtTables()
{
    auto& table = FastSqrtTable();
    for (uint32_t i = 0; i < 32768; ++i) {
        const double fraction = 1.0 + i / 32768.0;
        // Odd unbiased exponents (even biased ones) take the square root of twice the mantissa.
        table[i] =
            std::bit_cast<uint32_t>(static_cast<float>(std::sqrt(2.0 * fraction))) & 0x7FFFFFu;
        table[32768 + i] =
            std::bit_cast<uint32_t>(static_cast<float>(std::sqrt(fraction))) & 0x7FFFFFu;
    }
}

float FastSqrt(float x)
{
    // The static's initialiser fills the table once, on the first call, before any lookup.
    static const bool s_bBuilt = (BuildFastSqrtTables(), true);
    (void)s_bBuilt;
    // Zero has no implicit leading mantissa bit, so the table path would return a tiny non-zero
    // number.
    if (x == 0.0f)
        return 0.0f;
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    const uint32_t exponent = (bits >> 23) & 0xFFu;
    // The exponent's lowest bit picks the table half and the top 15 mantissa bits pick the entry.
    // For 4.0 the exponent is 129, giving index 32768 with mantissa 0, and the halved exponent is
    // 128, so the result is 2.0. The low 8 mantissa bits are ignored, which costs a relative error
    // of roughly 1.5e-5. The sign bit is ignored too.
    const uint32_t index = ((exponent & 1u) << 15) | ((bits >> 8) & 0x7FFFu);
    const uint32_t halved = (exponent + 127u) >> 1;  // (exponent − 127) / 2, floored, re-biased
    return std::bit_cast<float>((halved << 23) | FastSqrtTable()[index]);
}

// Takes the scales as column lengths, which fits a matrix built as rotation, then scale, then
// translation. The scales are never negative, so a mirroring stays in the rotation part. Each
// output is optional, but none may be m itself, because m is still read after outputs are written.
// Asking for the rotation needs columns of non-zero length.
void DecomposeMatrix(const D3DXMATRIX& m, D3DXMATRIX* pTranslation, D3DXMATRIX* pScale,
                     D3DXMATRIX* pRotation)
{
    const float sx = std::sqrt(m._11 * m._11 + m._21 * m._21 + m._31 * m._31);
    const float sy = std::sqrt(m._12 * m._12 + m._22 * m._22 + m._32 * m._32);
    const float sz = std::sqrt(m._13 * m._13 + m._23 * m._23 + m._33 * m._33);
    if (pTranslation)
        D3DXMatrixTranslation(pTranslation, m._41, m._42, m._43);
    if (pScale)
        D3DXMatrixScaling(pScale, sx, sy, sz);
    if (pRotation) {
        *pRotation = IdentityMatrix();
        const float scales[3] = {sx, sy, sz};
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                pRotation->m[row][column] = m.m[row][column] / scales[column];
    }
}

// Blends element by element, so the result between two rotations is generally not a rotation.
// Halfway between 0 and 180 degrees about Z, the X and Y axes shrink to zero.
D3DXMATRIX LerpMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b, float w)
{
    D3DXMATRIX result;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            result.m[row][column] = (1.0f - w) * a.m[row][column] + w * b.m[row][column];
    return result;
}

void PrintMatrix(CLog* log, const D3DXMATRIX& matrix)
{
    for (const auto& row : matrix.m)
        LogPrint(log, "%f %f %f %f\n", static_cast<double>(row[0]), static_cast<double>(row[1]),
                 static_cast<double>(row[2]), static_cast<double>(row[3]));
}

// ---- Construction ------------------------------------------------------------------------------

Object::Object(std::string name)
    : m_LocalMatrix(IdentityMatrix()), m_WorldMatrix(IdentityMatrix()),
      m_BlendFromMatrix(IdentityMatrix()), m_AnimationClock(1.0f, 0.0f, GetGlobalTimer()),
      m_Name(std::move(name)), m_pKeyMatrices(std::make_shared<std::vector<D3DXMATRIX>>()),
      m_pKeyTimes(std::make_shared<std::vector<float>>())
{
}

Object::Object(const ScenePack::ObjectProperties& properties) : Object(properties.name())
{
    m_FramePeriod = 1.0f / 30.0f;
    m_ParentName = properties.parentname();
    // This only selects the way of turning; m_bBillboard decides whether the object turns at all.
    // ApplyBillboard checks the camera-up flag first, so names starting with "bb3" use that way
    // although both flags are set.
    m_bBillboardFacesCameraPosition = true;
    // Exactly the first three characters: a shorter name never matches.
    m_bBillboardFacesCameraUp = m_Name.starts_with("bb3");
    if (m_bBillboardFacesCameraUp)
        m_bBillboard = true;
    m_AnimTimeStart = static_cast<uint32_t>(properties.animtimestart());
    m_AnimTimeEnd = static_cast<uint32_t>(properties.animtimeend());
    ReadTrack(properties);
    if (properties.has_metadata()) {
        try {
            // The third argument makes parse throw on bad text, and the last one rejects comments
            // in the JSON. The catch below lets the object be built even so.
            m_Metadata = nlohmann::json::parse(properties.metadata(), nullptr, true, false);
        } catch (const nlohmann::json::exception& error) {
            LogPrint(&g_Log, "Object %s: metadata ignored, it does not parse: %s\n", m_Name.c_str(),
                     error.what());
        }
    }
}

// Builds a default object, copies the source's state over it, then renames it and empties its
// child and modifier lists.
Object::Object(const Object& source, std::string name) : Object(source.m_Name)
{
    Assign(source);
    BecomeClone(std::move(name));
}

void Object::BecomeClone(std::string name)
{
    m_Name = std::move(name);
    // The clone must not keep the source's children or modifiers, or both objects would drive the
    // same ones each frame.
    m_Children.clear();
    m_bHasChildren = false;
    m_Modifiers.clear();
}

bool Object::LinkBesideSource(const Object& source)
{
    if (!source.m_pParent)
        return false;
    source.m_pParent->AddChild(this);
    return true;
}

// Refuses a source without a parent before anything is built. The caller owns the returned clone,
// while the parent's child list holds only a plain pointer to it.
std::unique_ptr<Object> Object::ObjectFromCopy(Object& source, std::string name)
{
    if (!source.m_pParent) {
        LogPrint(&g_Log, "Object %s: cannot be cloned as %s, it has no parent\n",
                 source.m_Name.c_str(), name.c_str());
        return nullptr;
    }
    std::unique_ptr<Object> clone(new Object(source, std::move(name)));
    clone->LinkBesideSource(source);
    return clone;
}

// ---- Hierarchy ---------------------------------------------------------------------------------

void Object::AddChild(Object* child)
{
    // Detaching first keeps an object in one child list at a time, so no child is updated twice
    // per frame. Adding a child again to its present parent moves it to the end.
    if (child->m_pParent)
        child->m_pParent->RemoveChild(child);
    m_bHasChildren = true;
    child->m_pParent = this;
    child->m_ParentName = m_Name;
    m_Children.push_back(child);
}

// An object that is not in the list is ignored. The child's own m_pParent and m_ParentName are not
// changed here; AddChild overwrites them right after its call.
void Object::RemoveChild(Object* child)
{
    const auto found = std::find(m_Children.begin(), m_Children.end(), child);
    if (found != m_Children.end())
        m_Children.erase(found);
    m_bHasChildren = !m_Children.empty();
}

// Static objects skip Update, so once an object moves, everything below it must become dynamic too
// or it would keep its old world matrix.
void Object::MakeDynamic()
{
    m_bStatic = false;
    for (Object* child : m_Children)
        child->MakeDynamic();
}

void Object::SetLocalMatrix(const D3DXMATRIX& matrix)
{
    m_LocalMatrix = matrix;
    if (m_bStatic)
        MakeDynamic();
}

void Object::SetLocalPosition(float x, float y, float z)
{
    m_LocalMatrix._41 = x;
    m_LocalMatrix._42 = y;
    m_LocalMatrix._43 = z;
    m_bStatic = false;
}

// Measures from the world matrix of the last update, with the approximate root of FastSqrt.
float Object::GetWorldDistanceTo(const D3DXVECTOR3& point) const
{
    const D3DXVECTOR3 d = Translation(m_WorldMatrix) - point;
    return FastSqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

float Object::GetLocalDistanceTo(const D3DXVECTOR3& point) const
{
    const D3DXVECTOR3 d = Translation(m_LocalMatrix) - point;
    return FastSqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

void Object::UpdateHierarchy()
{
    if (m_bShowInfo)
        DrawInfo();
    if (g_bModifiersEnabled) {
        // Modifiers run before the children are updated, so a change they make to this object's
        // world matrix reaches the children in the same pass.
        for (ObjectModifier* modifier : m_Modifiers)
            modifier->Apply(this);
        if (!m_PendingModifiers.empty()) {
            // Pending modifiers join after the loop, so the list does not grow while it is walked,
            // and they first run on the next pass. With modifiers switched off they stay pending.
            m_Modifiers.insert(m_Modifiers.end(), m_PendingModifiers.begin(),
                               m_PendingModifiers.end());
            m_PendingModifiers.clear();
        }
    }
    if (!m_bHasChildren)
        return;
    // Each child's world matrix is finished before its own children read it. The child list must
    // not change during this loop, since adding or removing would invalidate its iterators.
    for (Object* child : m_Children) {
        child->PreUpdate();
        child->Update(m_WorldMatrix);
        child->UpdateHierarchy();
    }
}

// Calls the function on the direct children first and then descends into each; this object itself
// is not visited. For A with children B and C, and D under B, the order is B, C, D.
void Object::ForEachDescendant(const std::function<void(Object*)>& function)
{
    for (Object* child : m_Children)
        function(child);
    for (Object* child : m_Children)
        child->ForEachDescendant(function);
}

void Object::PrintHierarchy(const std::string& indent)
{
    LogPrint(&g_Log, "%s%s\n", indent.c_str(), m_Name.c_str());
    for (Object* child : m_Children)
        child->PrintHierarchy(indent + "\t");
}

void Object::RemoveModifier(ObjectModifier* modifier)
{
    const auto found = std::find(m_Modifiers.begin(), m_Modifiers.end(), modifier);
    if (found != m_Modifiers.end())
        m_Modifiers.erase(found);
}

// The index counts only modifiers of the given type, because the decrement runs only after the
// name matches. In a list of types X, Y, X, asking for X with index 1 returns the third. Pending
// modifiers are not searched.
ObjectModifier* Object::FindModifier(const std::string& typeName, int index)
{
    for (ObjectModifier* modifier : m_Modifiers)
        if (modifier->GetTypeName() == typeName && index-- == 0)
            return modifier;
    return nullptr;
}

// ---- Per-frame update --------------------------------------------------------------------------

void Object::Update(const D3DXMATRIX& parentWorld)
{
    if (m_bStatic)
        return;
    // Animation comes before the multiplication, so a local matrix set there counts in this frame.
    EvaluateAnimation();
    D3DXMatrixMultiply(&m_WorldMatrix, &m_LocalMatrix, &parentWorld);
    if (m_bBillboard && g_pSceneCamera)
        ApplyBillboard();
}

void Object::ApplyBillboard()
{
    Camera& camera = *g_pSceneCamera;
    // This is a reference to the member, so the new matrix is built in facing and stored only at
    // the end, when world is no longer needed.
    const D3DXMATRIX& world = m_WorldMatrix;
    D3DXMATRIX inverseWorld;
    D3DXMatrixInverse(&inverseWorld, nullptr, &world);
    D3DXMATRIX facing;
    if (m_bBillboardFacesCameraUp) {
        // The camera's up direction in the object's frame; the local Y axis turns against its
        // projection onto the local XY plane.
        const D3DXVECTOR3 p = Translation(camera.GetWorldMatrix());
        const float d = D3DXVec3Length(&p);
        const D3DXMATRIX& view = camera.GetViewMatrix();
        // A view matrix holds the camera's axes in its columns, so the second column is up in
        // world space.
        const D3DXVECTOR3 up(view._12, view._22, view._32);
        const D3DXVECTOR3 tip = p + up * d;
        D3DXVECTOR3 localP, localTip;
        D3DXVec3TransformCoord(&localP, &p, &inverseWorld);
        D3DXVec3TransformCoord(&localTip, &tip, &inverseWorld);
        // Subtracting two transformed points cancels the translation and leaves a pure direction
        // in the object's frame.
        const D3DXVECTOR3 v = Normalized(localTip - localP);
        const D3DXVECTOR3 zAxis(0.0f, 0.0f, 1.0f);
        // Crossing with Z twice gives the reversed projection of v onto the XY plane. For v = (0,
        // 1, 0), r is (-1, 0, 0) and f is (0, -1, 0).
        const D3DXVECTOR3 r = Normalized(Cross(zAxis, v));
        const D3DXVECTOR3 f = Normalized(Cross(zAxis, r));
        // Multiplying on the left of world turns the object within its own frame, so its position
        // and local Z axis are kept.
        facing = RowsMatrix(r, f, zAxis) * world;
    } else if (m_bBillboardFacesCameraPosition) {
        // The camera in the object's frame: turn about local Z so local Y points at it.
        const D3DXMATRIX cameraLocal = camera.GetWorldMatrix() * inverseWorld;
        // The height is set to zero so that the turn stays about local Z. With the camera along
        // local +X, d is (1, 0, 0) and s is (0, -1, 0), so local Y points at the camera.
        const D3DXVECTOR3 d = Normalized(D3DXVECTOR3(cameraLocal._41, cameraLocal._42, 0.0f));
        const D3DXVECTOR3 s = Normalized(D3DXVECTOR3(d.y, -d.x, 0.0f));
        facing = RowsMatrix(s, d, D3DXVECTOR3(0.0f, 0.0f, 1.0f)) * world;
    } else {
        // Spherical: only the object's scale and position stay.
        const float* eye = camera.GetPosition();
        const D3DXVECTOR3 v = Normalized(D3DXVECTOR3(eye[0], eye[1], eye[2]) - Translation(world));
        const D3DXVECTOR3 u = camera.GetUpVector();
        // The local Y axis takes v, towards the camera, and the two cross products complete a
        // right-handed set with t as near to the camera's up as v allows.
        const D3DXVECTOR3 s = Normalized(Cross(v, u));
        const D3DXVECTOR3 t = Normalized(Cross(s, v));
        D3DXMATRIX translation, scale;
        // The old rotation is left out, and the new one is applied before the scale and the
        // translation.
        DecomposeMatrix(world, &translation, &scale, nullptr);
        facing = RowsMatrix(s, v, t) * scale * translation;
    }
    m_WorldMatrix = facing;
}

// Walks the tree breadth-first, using the output vector as its own queue, so a parent comes before
// its children. The vector should be empty on entry, because the walk starts at element 0 and
// would expand earlier entries as well.
size_t CollectObjectTree(Object* root, std::vector<Object*>& objects)
{
    objects.push_back(root);
    // An index is used because push_back may move the vector's storage, and size() is read again
    // each time to reach the newly added objects.
    for (size_t i = 0; i < objects.size(); ++i)
        for (Object* child : objects[i]->GetChildren())
            objects.push_back(child);
    return objects.size();
}
