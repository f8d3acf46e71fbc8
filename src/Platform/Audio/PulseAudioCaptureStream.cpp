// PulseAudioCaptureStream.cpp - record stream set-up, fragment assembly and failure reporting.
#include "Platform/Audio/PulseAudioCaptureStream.h"

#include "Platform/Audio/AudioBackendError.h"
#include "Platform/Audio/PulseStreamLifecycle.h"
#include "Platform/Foundation/Invariant.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Platform::Audio {

namespace {

    // The name under which the server looks up its current default source. It is needed for the
    // query by name only; connecting a stream takes a null device for the default.
    constexpr const char* defaultSourceName = "@DEFAULT_SOURCE@";

    // One format query, on the stack of resolveFormat() and filled in on the loop thread, so the
    // operation must be cancelled before that function returns.
    struct SourceQuery {
        PulseConnection* connection = nullptr;
        bool done = false;
        bool found = false;
        double sampleRate = 0;
        std::uint32_t channels = 0;
    };

    void sourceInfoArrived(pa_context*, const pa_source_info* info, int eol, void* userdata)
    {
        auto* query = static_cast<SourceQuery*>(userdata);
        if (info && !query->found) {
            query->found = true;
            query->sampleRate = info->sample_spec.rate;
            query->channels = info->sample_spec.channels;
        }
        // The end of the list comes as a call of its own, without info. For an unknown source it
        // is the only call, which leaves `found` false.
        if (eol != 0) {
            query->done = true;
            query->connection->signal();
        }
    }

} // namespace

PulseAudioCaptureStream::PulseAudioCaptureStream(
    AudioCaptureRequest request, std::string clientName, std::chrono::milliseconds startTimeout)
    : m_request(std::move(request))
    , m_startTimeout(startTimeout)
    , m_connection("audio.capture", std::move(clientName))
{
    TAVRIN_INVARIANT(m_request.framesPerBuffer > 0, "AudioCaptureRequest: framesPerBuffer is 0");
    // Lets format() answer before the first start; it is empty when the request named no format.
    m_format = m_request.format;
    m_connection.setOnLost([this] { lost(); });
}

PulseAudioCaptureStream::~PulseAudioCaptureStream()
{
    // Must come first: it hands over the remaining audio and needs the connection still working.
    // It also means the destructor may not run inside a callback.
    stop();
    PulseConnection::Lock lock(m_connection);
    // The handler captures `this`, so it is detached under the lock, while the loop thread cannot
    // be calling it.
    m_connection.setOnLost(nullptr);
}

std::optional<AudioFormat> PulseAudioCaptureStream::format() const
{
    // A separate mutex, held just for the copy, so that a caller never has to take the connection
    // lock.
    std::lock_guard lock(m_infoMutex);
    return m_format;
}

std::string PulseAudioCaptureStream::deviceUid() const
{
    std::lock_guard lock(m_infoMutex);
    return m_deviceUid;
}

// Gives the requested format, or else float32 planar with the source's own rate and channel count,
// so the server has no need to resample or remix. Needs a connected context and the connection
// lock held.
AudioFormat PulseAudioCaptureStream::resolveFormat()
{
    if (m_request.format)
        return *m_request.format;
    SourceQuery query;
    query.connection = &m_connection;
    const char* name = m_request.deviceUid ? m_request.deviceUid->c_str() : defaultSourceName;
    pa_operation* operation
        = pa_context_get_source_info_by_name(m_connection.context(), name, &sourceInfoArrived, &query);
    if (!operation)
        throw AudioBackendError(AudioBackendError::Kind::streamFailed,
            "The audio server refused a request (" + m_connection.lastError() + ").");
    // A lost server ends the wait as well; the query then never completes.
    const bool settled = m_connection.wait([&] { return query.done || !m_connection.isReady(); }, m_startTimeout);
    pa_operation_cancel(operation);
    pa_operation_unref(operation);
    // The order of these checks tells the failures apart: no answer in time, then a wait ended by
    // a lost server, then an answer that named no usable source.
    if (!settled)
        throw AudioBackendError(AudioBackendError::Kind::timedOut, "The audio server did not answer in time.");
    if (!query.done)
        throw AudioBackendError(AudioBackendError::Kind::serverUnavailable, "The audio server went away.");
    auto format = AudioFormat::make(CommonFormat::float32, query.sampleRate, query.channels, ChannelLayout::planar);
    if (!query.found || !format)
        throw AudioBackendError(AudioBackendError::Kind::deviceUnavailable, "The microphone is not available.");
    return *format;
}

// Holds the connection lock throughout and sets m_running last. Failures up to then are thrown to
// the caller and not reported through onConfigurationChange, because lost() ignores a stream that
// is not running.
void PulseAudioCaptureStream::start()
{
    TAVRIN_INVARIANT(!m_connection.isLoopThread(), "AudioCaptureStream::start inside a callback");
    PulseConnection::Lock lock(m_connection);
    if (m_running.load(std::memory_order_relaxed))
        return;
    // A stream that failed by itself is merely marked as not running; its stream object and
    // leftover bytes are cleared here before a new one is made.
    releaseStream();
    m_connection.connect(m_startTimeout);

    const AudioFormat format = resolveFormat();
    // The server takes whole rates only: 44100 passes, while 44100.5 rounds to 44101, differs and
    // is refused. The limits on rate and channels also make the narrowing casts below lossless.
    const double rate = std::round(format.sampleRate());
    if (rate != format.sampleRate() || rate > PA_RATE_MAX || format.channelCount() > PA_CHANNELS_MAX)
        throw AudioBackendError(AudioBackendError::Kind::streamFailed,
            "The audio server cannot record in the format " + format.description() + ".");
    pa_sample_spec spec {};
    // Native byte order, so samples can be copied into the buffer without swapping.
    spec.format = format.commonFormat() == CommonFormat::float32 ? PA_SAMPLE_FLOAT32NE : PA_SAMPLE_S16NE;
    spec.rate = static_cast<std::uint32_t>(rate);
    spec.channels = static_cast<std::uint8_t>(format.channelCount());
    pa_channel_map map;
    // Unlike the automatic mapping, this one also yields a map for channel counts without a
    // standard layout, by adding auxiliary channels.
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);

    // A restart in the same format reuses the buffer.
    if (!m_assembly || m_assembly->format() != format) {
        m_assembly = AudioPCMBuffer::create(format, m_request.framesPerBuffer);
        if (!m_assembly)
            throw AudioBackendError(AudioBackendError::Kind::streamFailed, "Not enough memory to record audio.");
    }
    // Must be done before the stream is connected: streamReadable() does not look at m_running, so
    // fragments can be assembled while the start is still being settled.
    m_assembly->setFrameLength(0);
    // Its size doubles as the frame size in appendBytes().
    m_partialFrame.assign(format.bytesPerFrame(), std::byte { 0 });
    m_partialBytes = 0;

    m_stream = pa_stream_new(m_connection.context(), "Dictation", &spec, &map);
    if (!m_stream)
        throw AudioBackendError(AudioBackendError::Kind::streamFailed,
            "The audio server refused the recording (" + m_connection.lastError() + ").");
    // Set before connecting, so that no state change or early fragment is missed.
    pa_stream_set_state_callback(m_stream, &PulseAudioCaptureStream::streamStateChanged, this);
    pa_stream_set_read_callback(m_stream, &PulseAudioCaptureStream::streamReadable, this);
    pa_stream_set_moved_callback(m_stream, &PulseAudioCaptureStream::streamMoved, this);

    pa_buffer_attr attributes;
    // The value -1 leaves a field to the server's default; tlength, prebuf and minreq matter for
    // playback only.
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<std::uint32_t>(-1);
    // Small fragments keep the server from holding audio back; buffers are assembled here.
    attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(20 * PA_USEC_PER_MSEC, &spec));
    int flags = PA_STREAM_ADJUST_LATENCY;
    // A chosen device that goes away fails the stream (and the caller rebuilds) instead of the
    // server silently moving it to another microphone.
    if (m_request.deviceUid)
        flags |= PA_STREAM_DONT_MOVE;
    const char* device = m_request.deviceUid ? m_request.deviceUid->c_str() : nullptr;
    const int connected
        = pa_stream_connect_record(m_stream, device, &attributes, static_cast<pa_stream_flags_t>(flags));
    settleStreamStart(m_connection, m_stream, connected, m_startTimeout, "The microphone", [this] { releaseStream(); });
    {
        // Published only after the stream has settled, so a failed start keeps the earlier values.
        // The device name is read from the stream, as the request may have left the choice to the
        // server.
        std::lock_guard info(m_infoMutex);
        m_format = format;
        m_deviceUid = streamDeviceName(m_stream);
    }
    m_running.store(true, std::memory_order_release);
}

// Harmless on a stream that never started or was already stopped. The last buffers are delivered
// on the calling thread with the connection lock held.
void PulseAudioCaptureStream::stop()
{
    TAVRIN_INVARIANT(!m_connection.isLoopThread(), "AudioCaptureStream::stop inside a callback");
    PulseConnection::Lock lock(m_connection);
    // The last words of a dictation sit in the partly filled buffer: hand them over before the
    // stream goes. The loop thread is held off by the lock, so the tap still sees one producer.
    if (m_stream && m_running.load(std::memory_order_acquire)) {
        // Fetches what the server has already sent but the loop thread has not read yet; the
        // partly filled buffer goes out after it, which keeps the audio in order.
        streamReadable(m_stream, 0, this);
        deliverPartialBuffer();
    }
    releaseStream();
}

// The one place where a buffer goes out with fewer frames than its capacity. The length is reset
// afterwards because the same buffer object is filled again.
void PulseAudioCaptureStream::deliverPartialBuffer()
{
    if (!m_assembly || m_assembly->frameLength() == 0)
        return;
    if (m_request.onBuffer)
        m_request.onBuffer(*m_assembly);
    m_assembly->setFrameLength(0);
}

void PulseAudioCaptureStream::releaseStream()
{
    // Cleared before the stream is destroyed, so a state change caused by tearing it down finds
    // lost() with nothing to report.
    m_running.store(false, std::memory_order_release);
    if (!m_stream)
        return;
    destroyStream(m_stream);
    if (m_assembly)
        m_assembly->setFrameLength(0);
    // Bytes of an unfinished frame are dropped; joined to the next recording they would shift all
    // its samples.
    m_partialBytes = 0;
}

void PulseAudioCaptureStream::lost()
{
    // Loop thread, lock held. Only a running stream reports; a failure during start is thrown there.
    if (!m_running.exchange(false, std::memory_order_acq_rel))
        return;
    if (m_request.onConfigurationChange)
        m_request.onConfigurationChange();
}

void PulseAudioCaptureStream::streamStateChanged(pa_stream* stream, void* userdata)
{
    auto* self = static_cast<PulseAudioCaptureStream*>(userdata);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        self->lost();
    // Wakes a start() waiting for the stream to become ready or fail. It is needed for good states
    // too.
    self->m_connection.signal();
}

// Streams started without a device uid can be moved by the server. The stream keeps running, but
// its device is another one, so the owner is told; the new name is stored first for a callback
// that asks for it.
void PulseAudioCaptureStream::streamMoved(pa_stream* stream, void* userdata)
{
    auto* self = static_cast<PulseAudioCaptureStream*>(userdata);
    {
        std::lock_guard info(self->m_infoMutex);
        self->m_deviceUid = streamDeviceName(stream);
    }
    if (self->m_running.load(std::memory_order_acquire) && self->m_request.onConfigurationChange)
        self->m_request.onConfigurationChange();
}

void PulseAudioCaptureStream::streamReadable(pa_stream* stream, std::size_t, void* userdata)
{
    auto* self = static_cast<PulseAudioCaptureStream*>(userdata);
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        // Zero bytes means the buffer is empty; there is then no fragment to drop.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            return;
        // No data with a length is a hole in the stream: keep the timeline with silence.
        self->appendBytes(static_cast<const std::byte*>(data), bytes, data == nullptr);
        // Only after the copy, since the peeked data is valid until the drop. Holes must be
        // dropped as well, or the next peek would return the same one.
        pa_stream_drop(stream);
    }
}

// Cuts a byte run into whole frames and carries the rest over in m_partialFrame; between calls
// m_partialBytes stays below the frame size. With 4-byte frames and 1 byte carried over, 10 new
// bytes give 3 to finish that frame, then 1 whole frame, and 3 are kept. For silence `data` is
// null and must not be read or advanced.
void PulseAudioCaptureStream::appendBytes(const std::byte* data, std::size_t bytes, bool silence)
{
    const std::size_t frameBytes = m_partialFrame.size();
    // Finish a frame split across fragments first.
    if (m_partialBytes > 0) {
        const std::size_t take = std::min(frameBytes - m_partialBytes, bytes);
        if (silence)
            std::memset(m_partialFrame.data() + m_partialBytes, 0, take);
        else
            std::memcpy(m_partialFrame.data() + m_partialBytes, data, take);
        m_partialBytes += take;
        bytes -= take;
        if (!silence)
            data += take;
        if (m_partialBytes < frameBytes)
            return;
        // Passed as data even during silence, because the frame may hold real bytes from the
        // fragment before.
        appendFrames(m_partialFrame.data(), 1, false);
        m_partialBytes = 0;
    }
    appendFrames(data, bytes / frameBytes, silence);
    const std::size_t rest = bytes % frameBytes;
    if (rest > 0) {
        if (silence)
            std::memset(m_partialFrame.data(), 0, rest);
        else
            std::memcpy(m_partialFrame.data(), data + (bytes - rest), rest);
        m_partialBytes = rest;
    }
}

// Copies interleaved frames into the buffer and hands it over each time it is full. With a
// capacity of 480 and 400 frames held, 200 new ones are split: 80 fill the buffer, which is
// delivered, and 120 start the next. A count of 0 does nothing.
void PulseAudioCaptureStream::appendFrames(const std::byte* frames, std::size_t count, bool silence)
{
    AudioPCMBuffer& buffer = *m_assembly;
    const AudioFormat& format = buffer.format();
    const std::size_t channels = format.channelCount();
    const std::size_t sampleBytes = format.bytesPerSample();
    while (count > 0) {
        const std::size_t start = buffer.frameLength();
        const std::size_t take = std::min<std::size_t>(count, buffer.frameCapacity() - start);
        buffer.setFrameLength(static_cast<AudioPCMBuffer::FrameCount>(start + take));
        if (format.isInterleaved()) {
            std::byte* target = format.commonFormat() == CommonFormat::float32
                ? reinterpret_cast<std::byte*>(buffer.interleavedFloat().data())
                : reinterpret_cast<std::byte*>(buffer.interleavedInt16().data());
            target += start * channels * sampleBytes;
            if (silence)
                std::memset(target, 0, take * channels * sampleBytes);
            else
                std::memcpy(target, frames, take * channels * sampleBytes);
        } else {
            // The server sends interleaved samples, so each channel is picked out with a stride of
            // one frame. In stereo float32, frame 2 of channel 1 is read from byte 4 + 2 * 8 = 20.
            for (std::size_t channel = 0; channel < channels; ++channel) {
                std::byte* target = format.commonFormat() == CommonFormat::float32
                    ? reinterpret_cast<std::byte*>(buffer.floatChannel(channel).data())
                    : reinterpret_cast<std::byte*>(buffer.int16Channel(channel).data());
                target += start * sampleBytes;
                if (silence) {
                    std::memset(target, 0, take * sampleBytes);
                    continue;
                }
                // The server's data need not be aligned for the sample type: copy bytes.
                const std::byte* source = frames + channel * sampleBytes;
                for (std::size_t frame = 0; frame < take; ++frame)
                    std::memcpy(target + frame * sampleBytes, source + frame * channels * sampleBytes, sampleBytes);
            }
        }
        if (!silence)
            frames += take * channels * sampleBytes;
        count -= take;
        // Delivered at once when full, so the next pass always finds room and `take` is at least
        // 1, which ends the loop.
        if (buffer.frameLength() == buffer.frameCapacity()) {
            if (m_request.onBuffer)
                m_request.onBuffer(buffer);
            buffer.setFrameLength(0);
        }
    }
}

} // namespace Platform::Audio
