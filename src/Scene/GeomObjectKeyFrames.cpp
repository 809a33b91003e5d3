/*
 * Loads mesh animation frames, keeps them as software meshes and blends two neighbouring frames
 * into the object's own meshes. ReadKeyFrames takes the frames of a pack record all together or
 * not at all, after CheckFrames has compared them with frame 0; AddMeshKeyFrame appends one frame
 * without such checks. Times come in as milliseconds and are stored in seconds. The frame list
 * holds a counted reference to each software mesh in it.
 */
#include "Objects/ScenePack.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/SoftwareMesh.h"
#include "Utils/Log.h"

#include <algorithm>

namespace {

// Why the frames cannot be blended into the meshes of frame 0, or empty when they can.
std::string CheckFrames(const ScenePack::GeomObject& message, size_t builtMeshes)
{
    // Reads frame 0 unconditionally, so the message needs at least one frame; ReadKeyFrames has
    // already turned away fewer than two.
    const auto& first = message.meshframe(0);
    if (builtMeshes != static_cast<size_t>(first.mesh_size()))
        return "a mesh of the first frame was skipped";
    for (int f = 0; f < message.meshframe_size(); ++f) {
        const auto& frame = message.meshframe(f);
        const std::string where = "frame " + std::to_string(f) + ": ";
        // Equal times are refused as well, so two neighbouring frames always have a time span
        // above zero between them.
        if (f > 0 && frame.time() <= message.meshframe(f - 1).time())
            return where + "time " + std::to_string(frame.time()) + " does not ascend";
        if (frame.mesh_size() != first.mesh_size())
            return where + std::to_string(frame.mesh_size()) + " meshes, not " +
                   std::to_string(first.mesh_size());
        for (int i = 0; i < frame.mesh_size(); ++i) {
            if (frame.mesh(i).numvertices() != first.mesh(i).numvertices())
                return where + "mesh " + std::to_string(i) + " has " +
                       std::to_string(frame.mesh(i).numvertices()) + " vertices, not " +
                       std::to_string(first.mesh(i).numvertices());
            if (std::string fault = SoftwareMesh::CheckPackRecord(frame.mesh(i)); !fault.empty())
                return where + "mesh " + std::to_string(i) + ": " + fault;
        }
    }
    return {};
}

}  // namespace

void GeomObject::ReadKeyFrames(const ScenePack::GeomObject& message)
{
    // A single frame leaves nothing to blend towards, so the object stays unanimated and nothing
    // is logged.
    if (message.meshframe_size() < 2)
        return;
    if (const std::string fault = CheckFrames(message, m_Meshes.size()); !fault.empty()) {
        LogPrint(&g_Log, "Object %s: mesh frames not animated: %s\n", GetName().c_str(),
                 fault.c_str());
        return;
    }
    m_KeyFrames.resize(static_cast<size_t>(message.meshframe_size()));
    for (int f = 0; f < message.meshframe_size(); ++f) {
        const auto& frame = message.meshframe(f);
        MeshKeyFrame& keyFrame = m_KeyFrames[static_cast<size_t>(f)];
        keyFrame.Time = static_cast<float>(frame.time()) * 0.001f;
        m_MeshTrack.AddKeyTime(keyFrame.Time);
        for (const auto& record : frame.mesh()) {
            auto* pMesh = new SoftwareMesh(record);
            pMesh->AddRef();
            keyFrame.Meshes.push_back(pMesh);
        }
    }
}

// The frame goes to the end of the list whatever its time, so callers must add frames in ascending
// order for the first and last key times to be right.
void GeomObject::AddMeshKeyFrame(uint32_t timeMs, const std::vector<SoftwareMesh*>& meshes)
{
    for (SoftwareMesh* pMesh : meshes)
        pMesh->AddRef();
    m_KeyFrames.push_back({static_cast<float>(timeMs) * 0.001f, meshes});
}

GeomObject::MeshKeyFrame* GeomObject::GetKeyFrame(int i)
{
    return &m_KeyFrames[static_cast<size_t>(i)];
}

int GeomObject::GetFirstKeyFrameMs() const
{
    return m_KeyFrames.empty() ? 0 : static_cast<int>(m_KeyFrames.front().Time * 1000.0f);
}

int GeomObject::GetLastKeyFrameMs() const
{
    return m_KeyFrames.empty() ? 0 : static_cast<int>(m_KeyFrames.back().Time * 1000.0f);
}

void GeomObject::BlendKeyFrames(int index, float fraction)
{
    // Frame index blends towards index + 1. With three frames, index 1 blends frames 1 and 2,
    // while index 2 has no successor and leaves the meshes as they are.
    const size_t next = static_cast<size_t>(index) + 1;
    if (index < 0 || next >= m_KeyFrames.size())
        return;
    const std::vector<SoftwareMesh*>& from = m_KeyFrames[next - 1].Meshes;
    const std::vector<SoftwareMesh*>& to = m_KeyFrames[next].Meshes;
    // Frames added by hand may hold fewer meshes than the object: blend the ones both have.
    const size_t count = std::min({to.size(), from.size(), m_Meshes.size()});
    for (size_t j = 0; j < count; ++j)
        m_Meshes[j]->BlendFrames(fraction, *from[j], *to[j]);
}
