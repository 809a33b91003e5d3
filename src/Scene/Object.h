// The base of every scene node, reduced to what the core services and audio need of it so far:
// a name, the child list, and the world position. The scene-object code completes it.
#pragma once

#include <string>
#include <utility>
#include <vector>

class Object {
public:
    explicit Object(std::string name = {}) : m_Name(std::move(name)) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const std::string& GetName() const { return m_Name; }

    // Children in insertion order; not owned.
    const std::vector<Object*>& GetChildren() const { return m_Children; }
    void AddChild(Object* child) { m_Children.push_back(child); }

    // World position: three floats x, y, z in engine coordinates.
    virtual const float* GetPosition() { return m_WorldPosition; }
    void SetPosition(float x, float y, float z)
    {
        m_WorldPosition[0] = x;
        m_WorldPosition[1] = y;
        m_WorldPosition[2] = z;
    }

protected:
    std::vector<Object*> m_Children;
    std::string m_Name;
    float m_WorldPosition[3] = {0.0f, 0.0f, 0.0f};
};
