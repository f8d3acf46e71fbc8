// WhisperError.cpp - an error is logged where it is made, not where it is read.
#include "Ventriq/Results/WhisperError.h"

#include "CorvaneCore/Logging.h"

using CorvaneCore::Logging;

namespace Ventriq {

WhisperError::WhisperError(Kind kind, std::string message)
    : m_kind(kind)
    , m_message(std::move(message))
{
    Logging::error(m_message);
}

} // namespace Ventriq
