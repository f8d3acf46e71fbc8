// Invariant.h - stops the program when a programming invariant is broken.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace Platform::Foundation {

[[noreturn]] inline void invariantFailed(const char* message, const char* file, int line)
{
    std::fprintf(stderr, "%s (%s:%d)\n", message, file, line);
    std::fflush(stderr);
    std::abort();
}

} // namespace Platform::Foundation

// Broken invariants are programming errors: print the message and abort.
#define TAVRIN_INVARIANT(cond, message)                                                                                \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            ::Platform::Foundation::invariantFailed((message), __FILE__, __LINE__);                                    \
    } while (0)

// Stops the program with a message that is built at run time (a std::string).
#define TAVRIN_FATAL(message_string)                                                                                   \
    ::Platform::Foundation::invariantFailed(std::string(message_string).c_str(), __FILE__, __LINE__)
