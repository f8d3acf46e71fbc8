#include "TavrinMac/Engines/EngineError.h"

namespace TavrinMac {

const char* EngineError::what() const noexcept
{
    switch (m_kind) {
    case Kind::modelNotLoaded:
        return "Speech model not loaded";
    case Kind::transcriptionTimeout:
        return "Transcription timed out";
    case Kind::transcriptionFailed:
        return "Transcription failed";
    }
    return "Transcription failed";
}

} // namespace TavrinMac
