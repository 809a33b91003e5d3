// Helpers the core-service tests share: a temporary folder that removes itself, an environment
// variable set for one test, and the log lines written since a mark.
#pragma once

#include "Utils/Log.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

class CTempFolder {
public:
    CTempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "nd-test-XXXXXX").string();
        m_Path = ::mkdtemp(pattern.data());
    }
    ~CTempFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(m_Path, error);
    }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_Path; }
    std::string operator/(const std::string& name) const { return (m_Path / name).string(); }

    // Writes a file below the folder, creating its parent folders.
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const std::filesystem::path path = m_Path / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

private:
    std::filesystem::path m_Path;
};

class CScopedEnv {
public:
    CScopedEnv(const char* name, const std::string& value) : m_Name(name)
    {
        if (const char* previous = std::getenv(name))
            m_Previous = previous;
        ::setenv(name, value.c_str(), 1);
    }
    ~CScopedEnv()
    {
        if (m_Previous)
            ::setenv(m_Name.c_str(), m_Previous->c_str(), 1);
        else
            ::unsetenv(m_Name.c_str());
    }
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

private:
    std::string m_Name;
    std::optional<std::string> m_Previous;
};

// What the process log received after the mark was taken.
class CLogMark {
public:
    CLogMark() : m_Start(g_Log.GetText().size()) {}
    std::string Text() const { return g_Log.GetText().substr(m_Start); }
    size_t Lines() const
    {
        const std::string text = Text();
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }

private:
    size_t m_Start;
};
