// Fuzz targets of readers that take a path: the input written to a file of this process's own,
// removed again with the object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

class CFuzzInputFile {
public:
    CFuzzInputFile(const char* name, const std::uint8_t* data, std::size_t size)
        : m_Path("/tmp/nd-fuzz-" + std::to_string(::getpid()) + "-" + name)
    {
        std::FILE* file = std::fopen(m_Path.c_str(), "wb");
        if (file != nullptr) {
            m_bWritten = std::fwrite(data, 1, size, file) == size;
            m_bWritten = std::fclose(file) == 0 && m_bWritten;
        }
    }
    ~CFuzzInputFile() { std::remove(m_Path.c_str()); }
    CFuzzInputFile(const CFuzzInputFile&) = delete;
    CFuzzInputFile& operator=(const CFuzzInputFile&) = delete;

    const std::string& Path() const { return m_Path; }
    bool IsWritten() const { return m_bWritten; }

private:
    std::string m_Path;
    bool m_bWritten = false;
};
