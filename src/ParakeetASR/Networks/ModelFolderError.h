// ModelFolderError.h - a checkpoint that cannot become a Parakeet model folder; the message names the
// file and, where one is at fault, the tensor or configuration member.
#pragma once

#include <stdexcept>
#include <string>

namespace ParakeetASR::Networks {

class ModelFolderError : public std::runtime_error {
public:
    explicit ModelFolderError(const std::string& message)
        : std::runtime_error(message)
    {
    }
};

} // namespace ParakeetASR::Networks
