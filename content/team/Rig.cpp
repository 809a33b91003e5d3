/*
 * Keeps bones in a flat list and composes matrices on request by recursing through their parents.
 * Nothing is cached, so edits to offsets or keys show in the next query. Vectors are rows, so a
 * child's matrix stands left of its parent's.
 */
#include "Rig.h"

#include <stdexcept>

namespace Team {

int CRig::Add(const std::string& name, int parent, Vec3 offset)
{
    // A parent must be added before its children, so the recursion in World and Rest always ends.
    if (parent >= GetCount() || Find(name) >= 0)
        throw std::logic_error("bad bone " + name);
    m_Bones.push_back({name, parent, offset, std::vector<Matrix>(static_cast<size_t>(m_Frames))});
    return GetCount() - 1;
}

void CRig::SetRotation(int bone, int frame, const Matrix& rotation)
{
    m_Bones.at(static_cast<size_t>(bone)).rotations.at(static_cast<size_t>(frame)) = rotation;
}

void CRig::Scale(float factor, Vec3 pivot)
{
    for (Bone& bone : m_Bones) {
        // A root scales about the pivot (offset 3, pivot 1, factor 2 gives 5); a child's offset is
        // parent-relative and just scales.
        bone.offset =
            bone.parent < 0 ? pivot + (bone.offset - pivot) * factor : bone.offset * factor;
        for (Matrix& key : bone.rotations)
            for (int i = 12; i < 15; ++i)  // the key's translation row
                key.m[i] *= factor;
    }
}

int CRig::Find(const std::string& name) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (m_Bones[i].name == name)
            return i;
    return -1;
}

std::vector<std::string> CRig::GetNames() const
{
    std::vector<std::string> names;
    for (const Bone& bone : m_Bones)
        names.push_back(bone.name);
    return names;
}

Matrix CRig::Local(int bone, int frame) const
{
    const Bone& b = m_Bones[bone];
    // The key applies before the offset; swapped, it would turn the offset too.
    return b.rotations[frame] * Matrix::Translation(b.offset);
}

Matrix CRig::World(int bone, int frame) const
{
    const Matrix local = Local(bone, frame);
    const int parent = m_Bones[bone].parent;
    return parent < 0 ? local : local * World(parent, frame);
}

Matrix CRig::Rest(int bone) const
{
    // No key is read, so translations held in keys are left out as well.
    const Matrix local = Matrix::Translation(m_Bones[bone].offset);
    const int parent = m_Bones[bone].parent;
    return parent < 0 ? local : local * Rest(parent);
}

std::vector<Matrix> CRig::LocalKeys(int bone) const
{
    std::vector<Matrix> keys;
    for (int f = 0; f < m_Frames; ++f)
        keys.push_back(Local(bone, f));
    return keys;
}

}  // namespace Team
