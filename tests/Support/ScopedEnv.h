// An environment variable set (or unset) for one test and put back as it was afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

class CScopedEnv {
public:
    CScopedEnv(const char* name, const std::string& value) : m_Name(name)
    {
        if (const char* previous = std::getenv(name))
            m_Previous = previous;
        ::setenv(name, value.c_str(), 1);
    }
    // Unset for the test.
    CScopedEnv(const char* name, std::nullopt_t) : m_Name(name)
    {
        if (const char* previous = std::getenv(name))
            m_Previous = previous;
        ::unsetenv(name);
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
