// Builds pack files in memory and serves them as a storage, for the pack storage's tests and
// its fuzz target.
#pragma once

#include "Utils/Storage.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A storage over byte strings held in memory; counts the files given back.
class CBytesStorage : public Storage::IStorage {
public:
    Storage::IStorageFile* OpenFile(const char* name) override
    {
        const auto found = m_Files.find(name);
        if (found == m_Files.end())
            return nullptr;
        return new Storage::CMemoryFile(reinterpret_cast<const BYTE*>(found->second.data()),
                                        static_cast<std::uint32_t>(found->second.size()));
    }
    void CloseFile(Storage::IStorageFile* file) override
    {
        m_Closed += file != nullptr;
        delete file;
    }
    bool FindFiles(const char*, std::vector<std::string>*) override { return false; }

    std::map<std::string, std::string> m_Files;
    int m_Closed = 0;
};

// Lays out a pack: the directory first, then each entry's content with its length.
class CPackBuilder {
public:
    struct Entry {
        std::string name;
        std::string typeCode;
        std::string content;
    };

    static std::string Build(const std::vector<Entry>& entries)
    {
        std::string directory;
        U16(directory, static_cast<std::uint16_t>(entries.size()));
        size_t directorySize = 2;
        for (const Entry& entry : entries)
            directorySize += 2 + entry.name.size() + 2 + entry.typeCode.size() + 8;
        std::uint32_t offset = static_cast<std::uint32_t>(4 + directorySize);
        std::string contents;
        for (const Entry& entry : entries) {
            Text(directory, entry.name);
            Text(directory, entry.typeCode);
            U32(directory, offset);
            U32(directory, 7);
            U32(contents, static_cast<std::uint32_t>(entry.content.size()));
            contents += entry.content;
            offset += static_cast<std::uint32_t>(4 + entry.content.size());
        }
        std::string pack;
        U32(pack, static_cast<std::uint32_t>(directory.size()));
        return pack + directory + contents;
    }

    static void U16(std::string& out, std::uint16_t value)
    {
        out += static_cast<char>(value & 0xFF);
        out += static_cast<char>(value >> 8);
    }
    static void U32(std::string& out, std::uint32_t value)
    {
        U16(out, static_cast<std::uint16_t>(value & 0xFFFF));
        U16(out, static_cast<std::uint16_t>(value >> 16));
    }
    static void Text(std::string& out, const std::string& text)
    {
        U16(out, static_cast<std::uint16_t>(text.size()));
        out += text;
    }
};
