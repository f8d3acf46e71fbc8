// FailedChunkResult.h - the place of a chunk whose transcription failed among the results of chunked
// audio: no text, no segments, the chunk's start as seek time, and the error. Any thread.
#pragma once

#include "Ventriq/Results/TranscriptionResult.h"

#include <cstddef>
#include <exception>

namespace Ventriq {

class FailedChunkResult final : public TranscriptionResult {
public:
    FailedChunkResult(std::size_t chunkIndex, float seekTime, std::exception_ptr error)
        : TranscriptionResult({}, {}, {}, {}, seekTime)
        , m_chunkIndex(chunkIndex)
        , m_error(std::move(error))
    {
    }

    std::size_t chunkIndex() const { return m_chunkIndex; }
    const std::exception_ptr& error() const { return m_error; }

private:
    std::size_t m_chunkIndex;
    std::exception_ptr m_error;
};

} // namespace Ventriq
