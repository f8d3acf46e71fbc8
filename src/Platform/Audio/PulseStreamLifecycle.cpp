// PulseStreamLifecycle.cpp - the start and tear-down steps shared by the PulseAudio streams.
#include "Platform/Audio/PulseStreamLifecycle.h"

#include "Platform/Audio/AudioBackendError.h"

namespace Platform::Audio {

// Holds the steps a stream's owner runs around its own set-up: settleStreamStart() turns the
// outcome of a connect call into a ready stream or an exception, and destroyStream() takes a
// stream apart and nulls the owner's pointer. That pointer is passed by reference, so the wait
// notices when another thread has released the stream.
void settleStreamStart(PulseConnection& connection, pa_stream* const& stream, int connectResult,
    std::chrono::milliseconds timeout, const std::string& subject, const std::function<void()>& release)
{
    if (connectResult < 0) {
        const std::string reason = connection.lastError();
        release();
        throw AudioBackendError(
            AudioBackendError::Kind::streamFailed, subject + " could not be opened (" + reason + ").");
    }
    // A stop() from another thread while this waits releases the stream: treat that as a failure.
    const bool settled
        = connection.wait([&stream] { return !stream || pa_stream_get_state(stream) != PA_STREAM_CREATING; }, timeout);
    // Tested before the state is read, as the stream no longer exists; release() is not called
    // because the stopping thread already did that work.
    if (!stream)
        throw AudioBackendError(AudioBackendError::Kind::streamFailed, subject + " was stopped while starting.");
    if (!settled || pa_stream_get_state(stream) != PA_STREAM_READY) {
        // Both are read before release(), whose disconnect may change the context's last error.
        const int error = pa_context_errno(connection.context());
        const std::string reason = connection.lastError();
        release();
        if (!settled)
            throw AudioBackendError(AudioBackendError::Kind::timedOut, subject + " did not start in time.");
        if (error == PA_ERR_NOENTITY)
            throw AudioBackendError(AudioBackendError::Kind::deviceUnavailable, subject + " is not available.");
        throw AudioBackendError(
            AudioBackendError::Kind::streamFailed, subject + " could not be opened (" + reason + ").");
    }
}

void destroyStream(pa_stream*& stream)
{
    if (!stream)
        return;
    // Cleared before disconnecting, which changes the state and would call back into the owner.
    // The library may also hold its own reference for a while, so no callback may keep the owner's
    // pointer.
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_moved_callback(stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

std::string streamDeviceName(pa_stream* stream)
{
    // Null when the name cannot be had, and a std::string must not be built from null.
    const char* name = pa_stream_get_device_name(stream);
    return name ? name : "";
}

} // namespace Platform::Audio
