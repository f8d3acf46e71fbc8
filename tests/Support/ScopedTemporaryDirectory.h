// ScopedTemporaryDirectory.h - a fresh temporary folder that is also the process's TMPDIR while it lives,
// so that what child processes create there (a death test's child never runs its destructors) goes
// with it.
#pragma once

#include "Support/TemporaryFolder.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace Tavrin::Testing {

class ScopedTemporaryDirectory {
public:
    ScopedTemporaryDirectory()
    {
        if (const char* value = std::getenv("TMPDIR"))
            m_previous = value;
        ::setenv("TMPDIR", m_folder.path().c_str(), 1);
    }
    ~ScopedTemporaryDirectory()
    {
        if (m_previous)
            ::setenv("TMPDIR", m_previous->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    ScopedTemporaryDirectory(const ScopedTemporaryDirectory&) = delete;
    ScopedTemporaryDirectory& operator=(const ScopedTemporaryDirectory&) = delete;

private:
    // Made before TMPDIR points at it, so it lies in the previous temporary folder.
    TemporaryFolder m_folder;
    std::optional<std::string> m_previous;
};

} // namespace Tavrin::Testing
