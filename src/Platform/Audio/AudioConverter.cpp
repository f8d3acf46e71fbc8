// AudioConverter.cpp - channel mapping into interleaved float, libsamplerate, then the output layout.
#include "Platform/Audio/AudioConverter.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Platform::Audio {

namespace {

    // One input channel as a strided run of samples, converted to float on reading.
    struct ChannelReader {
        // Exactly one of the two pointers is set, and operator[] picks the sample type by testing
        // floats.
        const float* floats = nullptr;
        const std::int16_t* shorts = nullptr;
        std::size_t stride = 1;

        float operator[](std::size_t frame) const
        {
            // Dividing by 32768 maps -32768 to exactly -1.0 and keeps 32767 just below 1.0.
            return floats ? floats[frame * stride] : static_cast<float>(shorts[frame * stride]) / 32768.0f;
        }
    };

    ChannelReader readerFor(const AudioPCMBuffer& buffer, std::uint32_t channel)
    {
        const AudioFormat& format = buffer.format();
        ChannelReader reader;
        if (format.isInterleaved()) {
            // Interleaved samples of one channel lie channelCount apart, starting at the channel's
            // own index: channel 1 of a stereo buffer reads samples 1, 3, 5 and so on.
            reader.stride = format.channelCount();
            if (buffer.hasFloatData())
                reader.floats = buffer.interleavedFloat().data() + channel;
            else
                reader.shorts = buffer.interleavedInt16().data() + channel;
        } else if (buffer.hasFloatData()) {
            reader.floats = buffer.floatChannel(channel).data();
        } else {
            reader.shorts = buffer.int16Channel(channel).data();
        }
        return reader;
    }

    std::int16_t toInt16(float sample)
    {
        // Only NaN differs from itself. It would pass through clamp unchanged and has no
        // meaningful integer value, so it becomes silence.
        if (!(sample == sample))
            return 0;
        // Scaling by 32767 keeps +1.0 within range, so full scale is symmetric: -1.0 gives -32767.
        // Louder samples are clamped instead of wrapping round.
        return static_cast<std::int16_t>(std::lrintf(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
    }

} // namespace

AudioConverter::AudioConverter(const AudioFormat& inputFormat, const AudioFormat& outputFormat)
    : m_input(inputFormat)
    , m_output(outputFormat)
{
}

AudioConverter::~AudioConverter()
{
    if (m_resampler)
        src_delete(m_resampler);
}

std::unique_ptr<AudioConverter> AudioConverter::create(const AudioFormat& inputFormat, const AudioFormat& outputFormat)
{
    std::unique_ptr<AudioConverter> converter(new AudioConverter(inputFormat, outputFormat));
    // Equal rates leave m_resampler null, which convert() takes as the sign to pass the mapped
    // frames straight on.
    if (inputFormat.sampleRate() != outputFormat.sampleRate()) {
        const double ratio = outputFormat.sampleRate() / inputFormat.sampleRate();
        if (src_is_valid_ratio(ratio) == 0)
            return nullptr;
        int error = 0;
        // The resampler is set up for the output's channel count because mapChannels() runs before
        // it.
        converter->m_resampler
            = src_new(SRC_SINC_MEDIUM_QUALITY, static_cast<int>(outputFormat.channelCount()), &error);
        if (!converter->m_resampler)
            return nullptr;
    }
    return converter;
}

std::optional<AudioPCMBuffer::FrameCount> AudioConverter::captureOutputCapacity(
    double inputSampleRate, double outputSampleRate, AudioPCMBuffer::FrameCount frameLength)
{
    // Written as negated comparisons so that a NaN rate is refused too.
    if (!(inputSampleRate > 0) || !(outputSampleRate > 0))
        return std::nullopt;
    const double frames = outputSampleRate / inputSampleRate * static_cast<double>(frameLength);
    constexpr double limit = std::numeric_limits<AudioPCMBuffer::FrameCount>::max() - 1024.0;
    // Frame counts below limit + 1 truncate to at most limit, so adding 1024 reaches the type's
    // maximum at most and cannot wrap.
    if (!std::isfinite(frames) || frames >= limit + 1.0)
        return std::nullopt;
    // For 4096 frames from 48000 to 16000 Hz, 1365.33 truncates to 1365 and the result is 2389.
    return static_cast<AudioPCMBuffer::FrameCount>(frames) + 1024;
}

void AudioConverter::convert(const AudioPCMBuffer& input, AudioPCMBuffer& output)
{
    // Both formats are checked before any frame is taken, so a mismatch throws with the queue and
    // the filter state unchanged.
    if (input.format() != m_input)
        throw AudioConverterError("AudioConverter: input buffer is not in the converter's input format");
    if (output.format() != m_output)
        throw AudioConverterError("AudioConverter: output buffer is not in the converter's output format");
    mapChannels(input, m_mapped);
    if (m_resampler) {
        resample(m_mapped);
    } else {
        m_pending.insert(m_pending.end(), m_mapped.begin(), m_mapped.end());
    }
    writeOutput(output);
}

void AudioConverter::mapChannels(const AudioPCMBuffer& input, std::vector<float>& destination) const
{
    const std::uint32_t inChannels = m_input.channelCount();
    const std::uint32_t outChannels = m_output.channelCount();
    const std::size_t frames = input.frameLength();
    // The zero fill is what makes output channels without a source silent, since the loop below
    // skips them.
    destination.assign(frames * outChannels, 0.0f);
    for (std::uint32_t out = 0; out < outChannels; ++out) {
        const bool fromMono = inChannels == 1;
        if (!fromMono && out >= inChannels)
            continue;
        const ChannelReader reader = readerFor(input, fromMono ? 0 : out);
        for (std::size_t frame = 0; frame < frames; ++frame)
            destination[frame * outChannels + out] = reader[frame];
    }
}

void AudioConverter::resample(std::vector<float>& mapped)
{
    const long channels = static_cast<long>(m_output.channelCount());
    const double ratio = m_output.sampleRate() / m_input.sampleRate();
    long remaining = static_cast<long>(mapped.size() / static_cast<std::size_t>(channels));
    const float* in = mapped.data();
    // The chunk is the expected output plus 256 spare frames, so one pass usually takes
    // everything: 480 frames from 48000 to 16000 Hz give 160 + 256 = 416.
    const long chunkFrames = static_cast<long>(std::ceil(static_cast<double>(remaining) * ratio)) + 256;
    m_resampled.resize(static_cast<std::size_t>(chunkFrames * channels));
    while (true) {
        SRC_DATA data {};
        data.data_in = in;
        data.input_frames = remaining;
        data.data_out = m_resampled.data();
        data.output_frames = chunkFrames;
        data.src_ratio = ratio;
        // The stream is never marked as ended, so the filter keeps its history and the next buffer
        // continues the same signal.
        data.end_of_input = 0;
        const int error = src_process(m_resampler, &data);
        if (error != 0)
            throw AudioConverterError(std::string("AudioConverter: ") + src_strerror(error));
        // Only the frames generated in this pass are queued; the rest of the scratch buffer is
        // left over from earlier use. The count is in frames, hence the multiplication by
        // channels.
        m_pending.insert(m_pending.end(), m_resampled.begin(), m_resampled.begin() + data.output_frames_gen * channels);
        in += data.input_frames_used * channels;
        remaining -= data.input_frames_used;
        // A pass that neither reads nor writes anything cannot make progress, so the loop must end
        // here.
        if (data.input_frames_used == 0 && data.output_frames_gen == 0)
            break;
        // With the input used up, a chunk that is not full means the resampler has no more to give
        // for now. A full chunk may have held frames back, so another pass runs with no input.
        if (remaining == 0 && data.output_frames_gen < chunkFrames)
            break;
    }
}

void AudioConverter::writeOutput(AudioPCMBuffer& output)
{
    const std::uint32_t channels = m_output.channelCount();
    const std::size_t ready = m_pending.size() / channels;
    // With 1365 frames ready and room for 1000, 1000 are written and 365 wait. Output buffers that
    // stay too small for the incoming rate make the queue grow from call to call.
    const std::size_t frames = std::min<std::size_t>(ready, output.frameCapacity());
    output.setFrameLength(static_cast<AudioPCMBuffer::FrameCount>(frames));
    const bool interleaved = m_output.isInterleaved();
    if (output.hasFloatData() && interleaved) {
        std::copy_n(m_pending.begin(), frames * channels, output.interleavedFloat().begin());
    } else if (interleaved) {
        std::transform(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(frames * channels),
            output.interleavedInt16().begin(), toInt16);
    } else {
        // Planar output picks the queue apart by channel: frame f of channel c is at f * channels
        // + c, so frame 2 of channel 1 in stereo is sample 5.
        for (std::uint32_t channel = 0; channel < channels; ++channel) {
            if (output.hasFloatData()) {
                auto data = output.floatChannel(channel);
                for (std::size_t frame = 0; frame < frames; ++frame)
                    data[frame] = m_pending[frame * channels + channel];
            } else {
                auto data = output.int16Channel(channel);
                for (std::size_t frame = 0; frame < frames; ++frame)
                    data[frame] = toInt16(m_pending[frame * channels + channel]);
            }
        }
    }
    // Removes just the frames written. What is left moves to the front, and the next convert()
    // appends behind it, which keeps the signal in order.
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(frames * channels));
}

} // namespace Platform::Audio
