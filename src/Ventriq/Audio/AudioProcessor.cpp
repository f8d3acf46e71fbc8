// AudioProcessor.cpp - file reading, channel mixing and sample-rate conversion (libsamplerate).
#include "Ventriq/Audio/AudioProcessor.h"

#include "Platform/Async/Offload.h"
#include "Platform/Async/WorkerPool.h"
#include "Ventriq/Tokenizer/Constants.h"
#include "CorvaneCore/Describe.h"
#include "CorvaneCore/Logging.h"
#include "Ventriq/Results/WhisperError.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>

using CorvaneCore::describe;
using CorvaneCore::Logging;

namespace Ventriq {

namespace {

    using Platform::Audio::AudioFormat;
    using Platform::Audio::AudioPCMBuffer;

    constexpr double processorSampleRate = 16000.0;
    constexpr double filePieceSeconds = 600.0;
    constexpr std::size_t floatCopyPiece = 1024;

    std::string secondsText(double value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", value);
        return text;
    }

    float monoPeakMagnitude(std::span<const float> samples)
    {
        float peak = 0;
        for (float sample : samples)
            peak = std::max(peak, std::fabs(sample));
        return peak;
    }

    // One mono resampling stream: every input frame is handed over once, and the end of input once.
    class MonoResampler {
    public:
        explicit MonoResampler(double ratio)
            : m_ratio(ratio)
        {
            int error = 0;
            m_state = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &error);
        }
        ~MonoResampler()
        {
            if (m_state)
                src_delete(m_state);
        }
        MonoResampler(const MonoResampler&) = delete;
        MonoResampler& operator=(const MonoResampler&) = delete;

        bool valid() const { return m_state != nullptr; }

        // Appends the converted frames of `input` to `output`; with `last` also the filter's tail.
        // Throws WhisperError audioProcessingFailed when the resampler reports an error.
        void process(std::span<const float> input, bool last, std::vector<float>& output)
        {
            std::vector<float> scratch(static_cast<std::size_t>(std::ceil(input.size() * m_ratio)) + 4096);
            SRC_DATA data {};
            data.src_ratio = m_ratio;
            data.end_of_input = last ? 1 : 0;
            std::size_t offset = 0;
            while (true) {
                data.data_in = input.data() + offset;
                data.input_frames = static_cast<long>(input.size() - offset);
                data.data_out = scratch.data();
                data.output_frames = static_cast<long>(scratch.size());
                if (int error = src_process(m_state, &data); error != 0)
                    throw WhisperError::audioProcessingFailed(
                        std::string("Error converting audio: ") + src_strerror(error));
                offset += static_cast<std::size_t>(data.input_frames_used);
                output.insert(output.end(), scratch.begin(), scratch.begin() + data.output_frames_gen);
                m_framesOut += data.output_frames_gen;
                if (offset >= input.size() && (!last || data.output_frames_gen == 0))
                    break;
            }
            m_framesIn += static_cast<std::int64_t>(input.size());
            // The filter's flush can stop a frame short of the rate ratio; the missing end is silence.
            if (last) {
                const auto expected = std::llround(double(m_framesIn) * m_ratio);
                if (m_framesOut < expected && expected - m_framesOut <= 4) {
                    output.insert(output.end(), static_cast<std::size_t>(expected - m_framesOut), 0.0f);
                    m_framesOut = expected;
                }
            }
        }

    private:
        double m_ratio;
        SRC_STATE* m_state = nullptr;
        std::int64_t m_framesIn = 0;
        std::int64_t m_framesOut = 0;
    };

    std::shared_ptr<AudioPCMBuffer> makeAudioBuffer(const AudioFormat& format, AudioPCMBuffer::FrameCount capacity)
    {
        return std::shared_ptr<AudioPCMBuffer>(AudioPCMBuffer::create(format, capacity));
    }

    // Appends what fits of `samples` to channel 0 of `output`.
    void appendToChannelZero(AudioPCMBuffer& output, std::span<const float> samples)
    {
        const auto start = output.frameLength();
        const auto room = output.frameCapacity() - start;
        const auto count = static_cast<AudioPCMBuffer::FrameCount>(std::min<std::size_t>(room, samples.size()));
        output.setFrameLength(start + count);
        std::copy_n(samples.begin(), count, output.floatChannel(0).begin() + start);
    }

    void requireAudioPath(const std::string& path)
    {
        if (!std::filesystem::exists(path))
            throw WhisperError::loadAudioFailed("Resource path does not exist " + path);
    }

    std::string audioBufferDetails(const char* what, double sampleRate, std::uint32_t channels, std::int64_t frames)
    {
        return std::string(what) + " details - Sample Rate: " + describe(sampleRate)
            + " Hz, Channel Count: " + std::to_string(channels) + ", Frame Length: " + std::to_string(frames)
            + ", Duration: " + describe(static_cast<double>(frames) / sampleRate) + "s";
    }

    // Reads the file from its read position up to frame `end` in blocks of `blockSize`, mixes each block
    // to mono and converts it with `resampler`, appending to `converted`. With `endOfInput` the last
    // block (the one reaching `end` or the end of the file) also declares the resampler's end of input;
    // `reachedFileEnd` tells whether the file ended first. False, after an error log, on a failure.
    bool convertBlocks(AudioFile& file, const ChannelMode& channelMode, MonoResampler& resampler, std::int64_t end,
        AudioPCMBuffer& input, bool endOfInput, std::vector<float>& converted, bool& reachedFileEnd)
    {
        const double inputRate = file.fileFormat().sampleRate();
        const std::int64_t blockSize = input.frameCapacity();
        reachedFileEnd = false;
        while (file.framePosition() < end) {
            const std::int64_t position = file.framePosition();
            const auto toRead = static_cast<AudioPCMBuffer::FrameCount>(std::min(blockSize, end - position));
            const std::int64_t blockEnd = position + toRead;
            Logging::debug("Resampling " + secondsText(double(position) / inputRate) + "s - "
                + secondsText(double(blockEnd) / inputRate) + "s");
            try {
                file.read(input, toRead);
            } catch (const std::exception& error) {
                Logging::error(std::string("Error reading audio file: ") + error.what());
                return false;
            }
            auto mono = AudioProcessor::mixToMono(
                std::shared_ptr<AudioPCMBuffer>(&input, [](AudioPCMBuffer*) {}), channelMode);
            if (!mono) {
                Logging::error("Failed to process audio channels");
                return false;
            }
            reachedFileEnd = input.frameLength() < toRead;
            const bool last = blockEnd >= end || reachedFileEnd;
            try {
                resampler.process(mono->floatChannel(0), last && endOfInput, converted);
            } catch (const WhisperError& error) {
                Logging::error(std::string("Failed to resample audio chunk: ") + error.what());
                return false;
            }
            if (last)
                break;
        }
        return true;
    }

} // namespace

AudioProcessor::SharedBuffer AudioProcessing::readAudioBuffer(const std::string& path, const ChannelMode& channelMode,
    std::optional<double> startTime, std::optional<double> endTime, std::optional<FrameCount> maxReadFrameSize)
{
    requireAudioPath(path);
    auto file = openAudioFile(path);
    return AudioProcessor::loadAudio(file, channelMode, startTime, endTime, maxReadFrameSize);
}

AudioProcessor::SharedBuffer AudioProcessor::readWholeAudioBuffer(const std::string& path)
{
    requireAudioPath(path);
    auto file = openAudioFile(path);
    return loadAudio(file, ChannelMode::sumChannels(), 0.0, std::nullopt, std::nullopt);
}

Platform::Async::Task<AudioProcessor::SharedBuffer> AudioProcessor::loadAudioBufferInTask(
    Platform::Async::WorkQueue& queue, std::string path)
{
    auto reading = [path] { return readWholeAudioBuffer(path); };
    SharedBuffer buffer = co_await Platform::Async::offload(queue, std::move(reading));
    co_return buffer;
}

AudioProcessor::SharedBuffer AudioProcessor::loadAudio(AudioFile& file, const ChannelMode& channelMode,
    std::optional<double> startTime, std::optional<double> endTime, std::optional<FrameCount> maxReadFrameSize)
{
    const double sampleRate = file.fileFormat().sampleRate();
    const auto channels = file.fileFormat().channelCount();
    const std::int64_t length = file.length();
    // Ranges outside the file are clamped to it; a reversed range reads nothing.
    const auto toFrame = [&](double time) {
        const double frame = std::trunc(time * sampleRate);
        return std::isfinite(frame) ? static_cast<std::int64_t>(std::clamp(frame, 0.0, double(length))) : length;
    };
    const std::int64_t startFrame = toFrame(startTime.value_or(0.0));
    const std::int64_t endFrame = std::max(startFrame, endTime ? std::min(toFrame(*endTime), length) : length);
    const auto frameCount = static_cast<FrameCount>(endFrame - startFrame);
    file.setFramePosition(startFrame);

    SharedBuffer buffer;
    if (sampleRate == processorSampleRate && channels == 1) {
        buffer = makeAudioBuffer(file.processingFormat(), frameCount);
        if (!buffer)
            throw WhisperError::loadAudioFailed("Unable to create audio buffer");
        try {
            file.read(*buffer, frameCount);
        } catch (const std::exception& error) {
            throw WhisperError::loadAudioFailed(std::string("Failed to read audio file: ") + error.what());
        }
    } else {
        buffer = readAndConvert(file, processorSampleRate, 1, channelMode, frameCount,
            maxReadFrameSize.value_or(static_cast<FrameCount>(Constants::defaultAudioReadFrameCount)));
        if (!buffer)
            throw WhisperError::loadAudioFailed("Failed to process audio buffer");
    }
    Logging::debug(audioBufferDetails("Audio source", sampleRate, channels, length));
    Logging::debug(audioBufferDetails(
        "Audio buffer", buffer->format().sampleRate(), buffer->format().channelCount(), buffer->frameLength()));
    Logging::logMemoryUsage("After loadAudio function");
    return buffer;
}

AudioProcessor::SharedBuffer AudioProcessor::readAndConvert(AudioFile& file, double sampleRate,
    std::uint32_t channelCount, const ChannelMode& channelMode, std::optional<FrameCount> frameCount,
    FrameCount maxReadFrameSize)
{
    const double inputRate = file.fileFormat().sampleRate();
    const std::int64_t start = file.framePosition();
    const std::int64_t count = frameCount ? *frameCount : file.length();
    const std::int64_t end = std::min(file.length() + 1, start + count);
    const auto outputFormat = AudioFormat::make(
        Platform::Audio::CommonFormat::float32, sampleRate, channelCount, Platform::Audio::ChannelLayout::planar);
    // Mixing leaves one channel; this conversion makes mono only.
    if (!outputFormat || channelCount != 1) {
        Logging::error("Failed to create output audio format");
        return nullptr;
    }
    Logging::debug("Resampling " + secondsText(double(count) / inputRate) + " seconds of audio");
    const double capacity = std::trunc(double(count) / inputRate * sampleRate);
    auto output = capacity <= double(std::numeric_limits<FrameCount>::max())
        ? makeAudioBuffer(*outputFormat, static_cast<FrameCount>(capacity))
        : nullptr;
    auto input = makeAudioBuffer(file.processingFormat(), std::max<FrameCount>(maxReadFrameSize, 1));
    if (!output || !input) {
        Logging::error("Failed to create output buffer");
        return nullptr;
    }
    if (start >= end)
        return output;
    MonoResampler resampler(sampleRate / inputRate);
    if (!resampler.valid()) {
        Logging::error("Failed to create audio converter");
        return nullptr;
    }
    std::vector<float> converted;
    bool reachedFileEnd = false;
    if (!convertBlocks(file, channelMode, resampler, end, *input, true, converted, reachedFileEnd))
        return nullptr;
    appendToChannelZero(*output, converted);
    return output;
}

AudioProcessor::SharedBuffer AudioProcessor::mixToMono(const SharedBuffer& buffer, const ChannelMode& channelMode)
{
    const auto channelCount = buffer->format().channelCount();
    if (channelCount < 2)
        return buffer;
    if (!buffer->hasFloatData() || buffer->format().isInterleaved()) {
        Logging::error("Buffer did not contain floatChannelData.");
        return nullptr;
    }
    auto mono = makeAudioBuffer(AudioFormat::standard(buffer->format().sampleRate(), 1), buffer->frameCapacity());
    if (!mono) {
        Logging::error("Failed to create mono buffer.");
        return nullptr;
    }
    mono->setFrameLength(buffer->frameLength());
    auto target = mono->floatChannel(0);
    const auto copyChannel = [&](std::int64_t index) {
        const auto source = buffer->floatChannel(static_cast<std::uint32_t>(index));
        std::copy(source.begin(), source.end(), target.begin());
    };
    if (channelMode.kind == ChannelMode::Kind::specificChannel) {
        const auto index = channelMode.channel;
        copyChannel(index >= 0 && index < std::int64_t(channelCount) ? index : 0);
        return mono;
    }
    std::vector<std::int64_t> chosen;
    if (channelMode.channels && !channelMode.channels->empty()) {
        for (auto index : *channelMode.channels) {
            if (index >= 0 && index < std::int64_t(channelCount))
                chosen.push_back(index);
        }
        if (chosen.empty()) {
            copyChannel(0);
            Logging::debug("No valid channel indices provided, defaulting to first channel");
            return mono;
        }
    } else {
        for (std::uint32_t index = 0; index < channelCount; ++index)
            chosen.push_back(index);
    }
    float loudest = 0;
    for (auto index : chosen) {
        const auto source = buffer->floatChannel(static_cast<std::uint32_t>(index));
        loudest = std::max(loudest, monoPeakMagnitude(source));
        for (std::size_t frame = 0; frame < source.size(); ++frame)
            target[frame] += source[frame];
    }
    const float peak = monoPeakMagnitude(target);
    const float divisor = peak <= 1e-4f ? 1e-4f : peak;
    const float scale = loudest / divisor;
    for (auto& sample : target)
        sample *= scale;
    return mono;
}

AudioProcessor::SharedBuffer AudioProcessor::convertBuffer(
    const Buffer& buffer, double sampleRate, std::uint32_t channelCount)
{
    const auto outputFormat = AudioFormat::make(
        Platform::Audio::CommonFormat::float32, sampleRate, channelCount, Platform::Audio::ChannelLayout::planar);
    if (!outputFormat) {
        Logging::error("Failed to create output audio format");
        return nullptr;
    }
    const double ratio = sampleRate / buffer.format().sampleRate();
    MonoResampler resampler(ratio);
    if (channelCount != 1 || buffer.format().channelCount() != 1 || !buffer.hasFloatData()
        || buffer.format().isInterleaved() || !resampler.valid()) {
        Logging::error("Failed to create audio converter");
        return nullptr;
    }
    double capacity = ratio * buffer.frameLength();
    if (capacity != std::floor(capacity)) {
        const double rounded = std::max(1.0, std::nearbyint(capacity));
        Logging::debug("Rounding buffer frame capacity from " + describe(capacity) + " to " + describe(rounded)
            + " to better fit new sample rate");
        capacity = rounded;
    }
    auto output = capacity <= double(std::numeric_limits<FrameCount>::max())
        ? makeAudioBuffer(*outputFormat, static_cast<FrameCount>(capacity))
        : nullptr;
    if (!output) {
        Logging::error("Failed to resample buffer: Failed to create converted buffer");
        return nullptr;
    }
    std::vector<float> converted;
    try {
        resampler.process(buffer.floatChannel(0), true, converted);
    } catch (const WhisperError& error) {
        Logging::error(std::string("Failed to resample buffer: ") + error.what());
        return nullptr;
    }
    appendToChannelZero(*output, converted);
    return output;
}

std::vector<float> AudioProcessor::floatSamples(Buffer& buffer, std::size_t chunkSize)
{
    if (!buffer.hasFloatData() || buffer.format().isInterleaved() || chunkSize == 0)
        return {};
    auto source = buffer.floatChannel(0);
    std::vector<float> samples;
    samples.reserve(source.size());
    for (std::size_t offset = 0; offset < source.size(); offset += chunkSize) {
        const auto piece = source.subspan(offset, std::min(chunkSize, source.size() - offset));
        samples.insert(samples.end(), piece.begin(), piece.end());
        std::fill(piece.begin(), piece.end(), 0.0f);
    }
    return samples;
}

std::vector<float> AudioProcessor::loadAudioFile(const std::string& path, const ChannelMode& channelMode,
    std::optional<double> startTime, std::optional<double> endTime, double pieceSeconds)
{
    requireAudioPath(path);
    auto file = openAudioFile(path);
    const double inputRate = file.fileFormat().sampleRate();
    const double total = double(file.length()) / inputRate;
    double from = startTime.value_or(0.0);
    const double to = endTime ? std::min(total, *endTime) : total;
    if (!(pieceSeconds > 0))
        pieceSeconds = filePieceSeconds;
    std::vector<float> samples;
    if (inputRate == processorSampleRate && file.fileFormat().channelCount() == 1) {
        // Read as it is: nothing carries over between pieces.
        while (from < to) {
            const double pieceEnd = std::min(from + pieceSeconds, to);
            auto piece = loadAudio(file, channelMode, from, pieceEnd);
            auto floats = floatSamples(*piece, floatCopyPiece);
            samples.insert(samples.end(), floats.begin(), floats.end());
            from = pieceEnd;
        }
        return samples;
    }
    // One resampler for every piece: a filter started afresh at each piece would leave a seam of its
    // start-up and flush every 600 s.
    const auto toFrame = [&](double time) {
        const double frame = std::trunc(time * inputRate);
        return std::isfinite(frame) ? static_cast<std::int64_t>(std::clamp(frame, 0.0, double(file.length())))
                                    : file.length();
    };
    const std::int64_t firstFrame = toFrame(from);
    const std::int64_t lastFrame = std::max(firstFrame, toFrame(to));
    MonoResampler resampler(processorSampleRate / inputRate);
    auto input
        = makeAudioBuffer(file.processingFormat(), static_cast<FrameCount>(Constants::defaultAudioReadFrameCount));
    if (!resampler.valid() || !input)
        throw WhisperError::loadAudioFailed("Failed to process audio buffer");
    file.setFramePosition(firstFrame);
    while (from < to) {
        const double pieceEnd = std::min(from + pieceSeconds, to);
        const bool lastPiece = pieceEnd >= to;
        const std::int64_t pieceEndFrame = lastPiece ? lastFrame : std::min(toFrame(pieceEnd), lastFrame);
        Logging::debug("Resampling " + secondsText(pieceEnd - from) + " seconds of audio");
        bool reachedFileEnd = false;
        if (!convertBlocks(file, channelMode, resampler, pieceEndFrame, *input, lastPiece, samples, reachedFileEnd))
            throw WhisperError::loadAudioFailed("Failed to process audio buffer");
        if (reachedFileEnd && !lastPiece) {
            std::vector<float> tail;
            resampler.process({}, true, tail);
            samples.insert(samples.end(), tail.begin(), tail.end());
            break;
        }
        from = pieceEnd;
        Logging::logMemoryUsage("After loadAudio function");
    }
    // Never more than the range's length at 16 kHz, as a single read gives.
    const auto expected
        = static_cast<std::size_t>(std::trunc(double(lastFrame - firstFrame) / inputRate * processorSampleRate));
    if (samples.size() > expected)
        samples.resize(expected);
    return samples;
}

std::vector<AudioProcessor::LoadResult> AudioProcessing::loadAudioFiles(
    const std::vector<std::string>& paths, const ChannelMode& channelMode, Platform::Async::WorkerPool& pool)
{
    std::vector<LoadResult> results(paths.size());
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t remaining = paths.size();
    for (std::size_t index = 0; index < paths.size(); ++index) {
        pool.submit([&, index] {
            LoadResult result;
            try {
                result = AudioProcessor::loadAudioFile(paths[index], channelMode, 0.0, std::nullopt);
            } catch (...) {
                result = std::current_exception();
            }
            std::lock_guard lock(mutex);
            results[index] = std::move(result);
            if (--remaining == 0)
                finished.notify_all();
        });
    }
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return remaining == 0; });
    return results;
}

} // namespace Ventriq
