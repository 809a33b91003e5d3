// Walk-surface files for the navigation and path suites: the bytes of a surface file made here,
// and a temporary folder mounted on the main storage to load them from.
#pragma once

#include "Units/WalkSurface.h"
#include "Utils/DiskStorage.h"
#include "Utils/Storage.h"

#include "Support/LogMark.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <bit>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

struct SurfaceHeader {
    std::int32_t format = 0;
    std::int32_t version = 1;
    ObjectHash hash = kObjectHashStart;
    float width = 4.0f, height = 4.0f;
    float originX = 0.0f, originY = 0.0f;
    std::int32_t colMax = 4, rowMax = 4;
};

class SurfaceBytes {
public:
    explicit SurfaceBytes(const SurfaceHeader& header)
    {
        Int(header.format);
        Int(header.version);
        for (const std::uint32_t word : header.hash)
            Int(static_cast<std::int32_t>(word));
        const float cellX = header.width / static_cast<float>(header.colMax);
        const float cellY = header.height / static_cast<float>(header.rowMax);
        for (const float value :
             {header.width, header.height, cellX, cellY, header.originX, header.originY})
            Float(value);
        Int(header.colMax);
        Int(header.rowMax);
    }
    // One record; x and y are written as a reader would compute them (they are not read).
    SurfaceBytes& Node(std::int32_t row, std::int32_t column, float z)
    {
        Int(row);
        Int(column);
        Float(0.0f);
        Float(0.0f);
        Float(z);
        return *this;
    }
    // Every grid point of the header, with z from the function of x and y.
    SurfaceBytes& Fill(const SurfaceHeader& header, const std::function<float(float, float)>& z,
                       std::initializer_list<std::pair<int, int>> holes = {})
    {
        const float cellX = header.width / static_cast<float>(header.colMax);
        const float cellY = header.height / static_cast<float>(header.rowMax);
        for (int c = 0; c <= header.colMax; ++c) {
            for (int r = 0; r <= header.rowMax; ++r) {
                bool bHole = false;
                for (const auto& hole : holes)
                    bHole = bHole || hole == std::make_pair(r, c);
                if (!bHole)
                    Node(r, c,
                         z(static_cast<float>(c) * cellX + header.originX,
                           static_cast<float>(r) * cellY + header.originY));
            }
        }
        return *this;
    }
    const std::string& Bytes() const { return m_Bytes; }

private:
    void Int(std::int32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            m_Bytes.push_back(static_cast<char>(static_cast<std::uint32_t>(value) >> shift));
    }
    void Float(float value) { Int(std::bit_cast<std::int32_t>(value)); }

    std::string m_Bytes;
};

// The whole file, empty when it does not open.
inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A temporary folder at the front of the main storage while the object lives.
class CMountedFolder {
public:
    CMountedFolder()
    {
        m_Disk.SetDirectory(m_Folder.Path().c_str());
        GetMainStorage()->AddStorage(&m_Disk, true);
    }
    ~CMountedFolder() { GetMainStorage()->RemoveStorage(&m_Disk); }
    CMountedFolder(const CMountedFolder&) = delete;
    CMountedFolder& operator=(const CMountedFolder&) = delete;

    const CTempFolder& Folder() const { return m_Folder; }
    // Writes the file and answers its name in the storage.
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        m_Folder.Write(name, bytes);
        return name;
    }

private:
    CTempFolder m_Folder;
    Storage::CDiskStorage m_Disk;
};

// A surface loaded from a file of the header's grid, every node at z(x, y) unless a hole.
inline bool LoadSurface(WalkSurface& surface, const CMountedFolder& folder,
                        const SurfaceHeader& header, const std::function<float(float, float)>& z,
                        std::initializer_list<std::pair<int, int>> holes = {})
{
    const std::string name =
        folder.Write("surface.bin", SurfaceBytes(header).Fill(header, z, holes).Bytes());
    return surface.Load(name.c_str(), header.hash, 0, 0);
}
