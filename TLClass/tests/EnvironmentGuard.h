// Restores an environment variable as the test found it.
#pragma once

#include <cstdlib>
#include <string>

class EnvironmentGuard {
public:
    explicit EnvironmentGuard(const char* name) : m_Name(name) {
        const char* value = std::getenv(name);
        // A variable set to an empty text differs from an absent one, so this is remembered apart
        // from the value: the first is set again, the second removed.
        m_WasSet = value != nullptr;
        m_Value = value ? value : "";
    }
    ~EnvironmentGuard() {
        if (m_WasSet) {
            setenv(m_Name.c_str(), m_Value.c_str(), 1);
        } else {
            unsetenv(m_Name.c_str());
        }
    }

private:
    std::string m_Name;
    bool m_WasSet;
    std::string m_Value;
};

