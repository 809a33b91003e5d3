// Test support: effect files and Lua modules in memory, served like the main storage serves
// files (whole names matched without regard to case).
#pragma once

#include "Utils/Storage.h"

#include <map>
#include <string>
#include <vector>

// Files in memory, listed in insertion order, with a modification time each (0: none).
class CFixtureStorage : public Storage::IStorage {
public:
    void Put(const std::string& name, const std::string& text, std::int64_t time = 0)
    {
        // The check has to come before the assignment below, which creates the entry. Putting a
        // name a second time replaces its text and time but keeps its first place in the order, so
        // FindFiles does not list it twice.
        if (!m_Files.contains(name))
            m_Order.push_back(name);
        m_Files[name] = {text, time};
    }
    Storage::IStorageFile* OpenFile(const char* name) override
    {
        // The lookup is exact, case included; a pattern search yields the stored spelling.
        const auto found = m_Files.find(name);
        if (found == m_Files.end())
            return nullptr;
        // This count drops again in CloseFile, so 0 means that what was opened was closed. The
        // total only grows.
        ++m_OpenCount;
        ++m_TotalOpens;
        const std::string& text = found->second.text;
        return new Storage::CMemoryFile(reinterpret_cast<const BYTE*>(text.data()),
                                        static_cast<std::uint32_t>(text.size()));
    }
    void CloseFile(Storage::IStorageFile* file) override
    {
        --m_OpenCount;
        delete file;
    }
    bool FindFiles(const char* pattern, std::vector<std::string>* names) override
    {
        Platform::CRegex expression;
        // False means the pattern did not compile. A pattern without a match returns true, and
        // found names are appended to what the vector already holds.
        if (!Storage::CompileNamePattern(pattern, &expression))
            return false;
        for (const std::string& name : m_Order) {
            if (expression.FullMatch(name))
                names->push_back(name);
        }
        return true;
    }
    std::int64_t GetFileTime(const char* name) override
    {
        const auto found = m_Files.find(name);
        // An unknown name gives 0, the same as a file put without a time.
        return found == m_Files.end() ? 0 : found->second.time;
    }
    int OpenCount() const { return m_OpenCount; }
    int TotalOpens() const { return m_TotalOpens; }

private:
    struct File {
        std::string text;
        std::int64_t time;
    };
    std::map<std::string, File> m_Files;
    std::vector<std::string> m_Order;
    int m_OpenCount = 0;
    int m_TotalOpens = 0;
};
