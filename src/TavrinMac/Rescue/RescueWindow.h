// RescueWindow.h - the rolling window of a recording kept for rescue: the last 600 seconds of captured
// buffers, as 16-bit copies when the capture delivers float.
//
// Held by the session controller and fed by its tee, one buffer at a time. Main thread only; the
// buffers themselves are shared read-only and never modified here.
#pragma once

#include "Platform/Audio/AudioFormat.h"
#include "Platform/Audio/AudioPCMBuffer.h"
#include "TavrinMac/Rescue/RescueAudio.h"

#include <cstdint>
#include <deque>
#include <optional>

namespace TavrinMac {

class RescueWindow {
public:
    static constexpr double maximumSeconds = 600;

    // The format of the kept buffers for a capture format: non-interleaved 16-bit integer at the
    // capture's rate and channel count when the capture delivers 32-bit float (and that format can be
    // made), otherwise the capture format itself.
    static Platform::Audio::AudioFormat rescueFormat(const Platform::Audio::AudioFormat& captureFormat);

    // What the window keeps of a captured buffer: a 16-bit copy in `rescueFormat` when the buffer holds
    // float samples, the rescue format is 16-bit with the same channel count and the copy can be
    // allocated; each sample s becomes max(s, -1) x 32767 truncated toward zero when s < 1, otherwise
    // (also for a non-number) 32767. In every other case the captured buffer itself.
    static Platform::Audio::SharedAudioPCMBuffer rescueCopy(
        const Platform::Audio::SharedAudioPCMBuffer& buffer, const Platform::Audio::AudioFormat& rescueFormat);

    // The format of the buffers in the window; set once per recording by the tee.
    const std::optional<Platform::Audio::AudioFormat>& format() const { return m_format; }
    void setFormat(Platform::Audio::AudioFormat format) { m_format = format; }

    // Appends `buffer`, then drops whole buffers from the front, oldest first, while the window holds
    // more frames than 600 seconds at the appended buffer's sample rate (truncated to an integer).
    void append(Platform::Audio::SharedAudioPCMBuffer buffer);

    const std::deque<Platform::Audio::SharedAudioPCMBuffer>& buffers() const { return m_buffers; }
    // The sum of the kept buffers' frame lengths.
    std::int64_t frameCount() const { return m_frameCount; }

    // Empties the window and forgets the format.
    void reset();

    // A rescue of the current window when a format is set and buffers are kept; otherwise nothing.
    // The window stays as it is.
    std::optional<RescueAudio> rescueAudio() const;

private:
    std::deque<Platform::Audio::SharedAudioPCMBuffer> m_buffers;
    std::optional<Platform::Audio::AudioFormat> m_format;
    std::int64_t m_frameCount = 0;
};

} // namespace TavrinMac
