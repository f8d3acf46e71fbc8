// SortformerConversionError.h - a Sortformer checkpoint archive that cannot become the diarizer's model
// folder; the message names the archive and, where one is at fault, the member, tensor or setting.
#pragma once

#include <stdexcept>
#include <string>

namespace SpeechVAD {

class SortformerConversionError : public std::runtime_error {
public:
    explicit SortformerConversionError(const std::string& message)
        : std::runtime_error(message)
    {
    }
};

} // namespace SpeechVAD
