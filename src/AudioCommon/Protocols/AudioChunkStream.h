// AudioChunkStream.h - the consumer end of a stream of audio chunks that can end with an error.
//
// The producer yields chunks into the channel and, on failure, records the error before finishing it.
// The consumer awaits next() in a task on the main loop; the stream must outlive that await.
#pragma once

#include "AudioCommon/Protocols/AudioChunk.h"
#include "Platform/Async/Channel.h"

#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace AudioCommon {

class AudioChunkStream {
public:
    // Shared by producer and consumer: the error the stream ended with, if any.
    class Failure {
    public:
        void set(std::exception_ptr error)
        {
            std::lock_guard lock(m_mutex);
            m_error = std::move(error);
        }
        std::exception_ptr error() const
        {
            std::lock_guard lock(m_mutex);
            return m_error;
        }

    private:
        mutable std::mutex m_mutex;
        std::exception_ptr m_error;
    };

    AudioChunkStream(Platform::Async::ChannelReceiver<AudioChunk> chunks, std::shared_ptr<const Failure> failure)
        : m_chunks(std::move(chunks))
        , m_failure(std::move(failure))
    {
    }

    // `std::optional<AudioChunk> chunk = co_await stream.next();` The next chunk; nullopt once the stream
    // has ended normally (or was cancelled); throws the producer's error when it ended with one.
    Platform::Async::Task<std::optional<AudioChunk>> next()
    {
        std::optional<AudioChunk> chunk = co_await Platform::Async::next(m_chunks);
        if (!chunk) {
            std::exception_ptr error = m_failure->error();
            if (error)
                std::rethrow_exception(error);
        }
        co_return chunk;
    }

    // Ends the stream from the consumer's side and drops what is queued. Any thread.
    void cancel() const { m_chunks.cancel(); }

private:
    Platform::Async::ChannelReceiver<AudioChunk> m_chunks;
    std::shared_ptr<const Failure> m_failure;
};

} // namespace AudioCommon
