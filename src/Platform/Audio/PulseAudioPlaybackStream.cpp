// PulseAudioPlaybackStream.cpp - playback stream set-up, the render pull and failure reporting.
#include "Platform/Audio/PulseAudioPlaybackStream.h"

#include "Platform/Audio/AudioBackendError.h"
#include "Platform/Audio/PulseStreamLifecycle.h"
#include "Platform/Foundation/Invariant.h"

#include <algorithm>
#include <cmath>

namespace Platform::Audio {

// Plays a request's audio on one server stream: start() checks the format, connects, opens the
// stream and waits until it is ready, while streamWritable() calls the render function on the loop
// thread whenever the server wants samples. The loop lock guards m_stream. m_running tells a live
// stream from one that is starting, stopped or lost, and decides whether a failure or a move is
// reported. A lost stream stays allocated until the next start(), stop() or destruction.
PulseAudioPlaybackStream::PulseAudioPlaybackStream(AudioPlaybackRequest request, std::string clientName,
    std::chrono::milliseconds startTimeout, std::chrono::milliseconds targetLatency)
    : m_request(std::move(request))
    , m_startTimeout(startTimeout)
    , m_targetLatency(targetLatency)
    , m_connection("audio.playback", std::move(clientName))
{
    m_connection.setOnLost([this] { lost(); });
}

PulseAudioPlaybackStream::~PulseAudioPlaybackStream()
{
    stop();
    PulseConnection::Lock lock(m_connection);
    // m_connection is destroyed after the members declared below it, so its loss handler is
    // removed while they still exist; the lock keeps the loop thread from calling it during the
    // change.
    m_connection.setOnLost(nullptr);
}

std::string PulseAudioPlaybackStream::deviceUid() const
{
    std::lock_guard lock(m_infoMutex);
    return m_deviceUid;
}

pa_sample_spec PulseAudioPlaybackStream::sampleSpec() const
{
    const AudioFormat& format = m_request.format;
    // The server takes whole rates only: 44100.5 rounds to 44101, differs from the input and is
    // refused.
    const double rate = std::round(format.sampleRate());
    // A format the server would take but play wrongly (or not at all) is refused here, loudly.
    if (!isRenderableFormat(format) || rate != format.sampleRate() || rate > PA_RATE_MAX
        || format.channelCount() > PA_CHANNELS_MAX)
        throw AudioBackendError(AudioBackendError::Kind::streamFailed,
            "The audio server cannot play the format " + format.description() + ".");
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = static_cast<std::uint32_t>(rate);
    // The bounds checked above keep this cast from wrapping; 258 channels would otherwise become
    // 2.
    spec.channels = static_cast<std::uint8_t>(format.channelCount());
    if (!pa_sample_spec_valid(&spec))
        throw AudioBackendError(AudioBackendError::Kind::streamFailed,
            "The audio server cannot play the format " + format.description() + ".");
    return spec;
}

void PulseAudioPlaybackStream::start()
{
    TAVRIN_INVARIANT(!m_connection.isLoopThread(), "AudioPlaybackStream::start inside a callback");
    const pa_sample_spec spec = sampleSpec();
    PulseConnection::Lock lock(m_connection);
    if (m_running.load(std::memory_order_relaxed))
        return;
    // lost() leaves the dead stream in m_stream, so it is dropped before connect() may replace the
    // context it belongs to.
    releaseStream();
    m_connection.connect(m_startTimeout);

    pa_channel_map map;
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    m_stream = pa_stream_new(m_connection.context(), "Playback", &spec, &map);
    if (!m_stream)
        throw AudioBackendError(AudioBackendError::Kind::streamFailed,
            "The audio server refused the playback (" + m_connection.lastError() + ").");
    // Set before connecting, because the state callback is what wakes the wait in
    // settleStreamStart().
    pa_stream_set_state_callback(m_stream, &PulseAudioPlaybackStream::streamStateChanged, this);
    pa_stream_set_write_callback(m_stream, &PulseAudioPlaybackStream::streamWritable, this);
    pa_stream_set_moved_callback(m_stream, &PulseAudioPlaybackStream::streamMoved, this);

    pa_buffer_attr attributes;
    // The value -1 leaves a field to the server. Only tlength is chosen: 50 ms at 48000 Hz in
    // stereo is 2400 frames of 8 bytes, so 19200 bytes.
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = attributes.minreq = attributes.fragsize = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(
        pa_usec_to_bytes(static_cast<pa_usec_t>(m_targetLatency.count()) * PA_USEC_PER_MSEC, &spec));
    int flags = PA_STREAM_ADJUST_LATENCY;
    // A chosen output that goes away fails the stream instead of the server moving it elsewhere.
    if (m_request.deviceUid)
        flags |= PA_STREAM_DONT_MOVE;
    const char* device = m_request.deviceUid ? m_request.deviceUid->c_str() : nullptr;
    const int connected = pa_stream_connect_playback(
        m_stream, device, &attributes, static_cast<pa_stream_flags_t>(flags), nullptr, nullptr);
    settleStreamStart(
        m_connection, m_stream, connected, m_startTimeout, "The audio output", [this] { releaseStream(); });
    {
        std::lock_guard info(m_infoMutex);
        m_deviceUid = streamDeviceName(m_stream);
    }
    // Set after the device name, so a caller that sees isRunning() true finds this start's device
    // in deviceUid().
    m_running.store(true, std::memory_order_release);
}

void PulseAudioPlaybackStream::stop()
{
    TAVRIN_INVARIANT(!m_connection.isLoopThread(), "AudioPlaybackStream::stop inside a callback");
    PulseConnection::Lock lock(m_connection);
    releaseStream();
}

void PulseAudioPlaybackStream::releaseStream()
{
    m_running.store(false, std::memory_order_release);
    destroyStream(m_stream);
}

// A dying server can reach this twice, through the stream's state and through the connection's
// loss handler; the exchange lets only the first report. m_stream is left alone.
void PulseAudioPlaybackStream::lost()
{
    // Loop thread, lock held. Only a running stream reports; a failure during start is thrown there.
    if (!m_running.exchange(false, std::memory_order_acq_rel))
        return;
    if (m_request.onConfigurationChange)
        m_request.onConfigurationChange();
}

void PulseAudioPlaybackStream::streamStateChanged(pa_stream* stream, void* userdata)
{
    auto* self = static_cast<PulseAudioPlaybackStream*>(userdata);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        self->lost();
    self->m_connection.signal();
}

void PulseAudioPlaybackStream::streamMoved(pa_stream* stream, void* userdata)
{
    auto* self = static_cast<PulseAudioPlaybackStream*>(userdata);
    {
        std::lock_guard info(self->m_infoMutex);
        self->m_deviceUid = streamDeviceName(stream);
    }
    // Called after m_infoMutex is released: a handler that asks for deviceUid() would otherwise
    // lock the same mutex twice on this thread.
    if (self->m_running.load(std::memory_order_acquire) && self->m_request.onConfigurationChange)
        self->m_request.onConfigurationChange();
}

void PulseAudioPlaybackStream::streamWritable(pa_stream* stream, std::size_t bytes, void* userdata)
{
    auto* self = static_cast<PulseAudioPlaybackStream*>(userdata);
    // sampleSpec() has refused zero channels, so this is at least 4 and the remainder below never
    // divides by zero.
    const std::size_t frameBytes = sizeof(float) * self->m_request.format.channelCount();
    while (bytes >= frameBytes) {
        // The server lends one of its own blocks (aligned for any sample type): render straight into it.
        void* data = nullptr;
        // In: the bytes wanted; out: the size of the lent block, which may be smaller or larger.
        // In stereo, 500 bytes lent of 1000 are cut to 496, whole 8-byte frames, and the loop goes
        // on with 504.
        std::size_t size = bytes;
        if (pa_stream_begin_write(stream, &data, &size) < 0 || !data)
            return;
        size = std::min(size, bytes);
        size -= size % frameBytes;
        if (size == 0) {
            // The lent block is handed back unused; going round again without progress could spin
            // on the loop thread.
            pa_stream_cancel_write(stream);
            return;
        }
        std::span<float> samples(static_cast<float*>(data), size / sizeof(float));
        // Whatever the render function leaves unwritten, or all of it when there is none, plays as
        // silence.
        std::fill(samples.begin(), samples.end(), 0.0f);
        if (self->m_request.render)
            self->m_request.render(samples);
        if (pa_stream_write(stream, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        bytes -= size;
    }
}

} // namespace Platform::Audio
