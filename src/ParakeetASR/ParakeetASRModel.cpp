#include "ParakeetASR/ParakeetASRModel.h"

#include <stdexcept>

namespace ParakeetASR {

Platform::Async::Task<std::shared_ptr<ParakeetASRModel>> ParakeetASRModel::fromPretrained(std::string, ProgressHandler)
{
    // The recogniser's networks are not part of this build yet.
    throw std::runtime_error("The Parakeet recogniser is not available in this build.");
    co_return nullptr;
}

} // namespace ParakeetASR
