// ModelContainerError.h - the dictation store could not be opened at start-up; the application cannot
// run without it. what() is "Could not create ModelContainer: " followed by the store's error.
#pragma once

#include <stdexcept>
#include <string>

namespace TavrinMac {

class ModelContainerError : public std::runtime_error {
public:
    explicit ModelContainerError(const std::string& description)
        : std::runtime_error("Could not create ModelContainer: " + description)
    {
    }
};

} // namespace TavrinMac
