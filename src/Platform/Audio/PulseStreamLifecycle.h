// PulseStreamLifecycle.h - internal: the start and tear-down steps shared by the PulseAudio record
// and playback streams. Not part of the module's API.
#pragma once

#include "Platform/Audio/PulseConnection.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <string>

namespace Platform::Audio {

// Finishes a start after pa_stream_connect_record/playback returned `connectResult`: waits until
// `stream` leaves CREATING, or until `timeout`. `subject` names the device in the errors ("The
// microphone"). Throws AudioBackendError (StreamFailed, TimedOut or DeviceUnavailable) after calling
// `release`; a stop() from another thread that releases `stream` during the wait is a StreamFailed.
// The connection's lock must be held; not on the loop's thread.
void settleStreamStart(PulseConnection& connection, pa_stream* const& stream, int connectResult,
    std::chrono::milliseconds timeout, const std::string& subject, const std::function<void()>& release);

// Clears the stream's callbacks, disconnects it if still good and drops it; `stream` becomes null.
// Lock held.
void destroyStream(pa_stream*& stream);

// The server's name of the device the stream is on ("" when unknown). Lock held.
std::string streamDeviceName(pa_stream* stream);

} // namespace Platform::Audio
