#include "Ventriq/Ventriq.h"

#include <stdexcept>

namespace Ventriq {

Platform::Async::Task<std::shared_ptr<Ventriq>> Ventriq::create(VentriqConfig)
{
    // The encoder and decoder networks are not part of this build yet.
    throw std::runtime_error("The Whisper engine is not available in this build.");
    co_return nullptr;
}

} // namespace Ventriq
