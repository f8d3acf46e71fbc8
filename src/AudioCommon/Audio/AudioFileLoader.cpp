#include "AudioCommon/Audio/AudioFileLoader.h"

#include "AudioCommon/Audio/AudioLoadError.h"
#include "AudioCommon/Audio/WAVDecoder.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <tuple>

namespace AudioCommon::AudioFileLoader {

namespace {

    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    std::vector<std::uint8_t> readWholeFile(const std::filesystem::path& url)
    {
        auto fail = [&url](int error) {
            throw std::filesystem::filesystem_error(
                "Cannot read the audio file", url, std::error_code(error, std::generic_category()));
        };
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(url.c_str(), "rb"));
        if (!file)
            fail(errno);
        std::vector<std::uint8_t> bytes;
        std::uint8_t buffer[1 << 16];
        while (true) {
            std::size_t count = std::fread(buffer, 1, sizeof buffer, file.get());
            bytes.insert(bytes.end(), buffer, buffer + count);
            if (count < sizeof buffer) {
                if (std::ferror(file.get()))
                    fail(errno ? errno : EIO);
                break;
            }
        }
        return bytes;
    }

    std::uint16_t loaderU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
    std::uint32_t loaderU32(const std::uint8_t* p)
    {
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
            | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }

    // Anything that starts as RIFF is ours to read or to call a broken WAV file.
    bool isRiff(std::span<const std::uint8_t> bytes)
    {
        return bytes.size() >= 4 && std::memcmp(bytes.data(), "RIFF", 4) == 0;
    }

    // Checked before any sample is read, so a hostile rate never sizes an allocation.
    void requireConvertibleRate(std::uint64_t rate, int targetSampleRate)
    {
        if (rate == 0 || rate > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            throw AudioLoadError::unsupportedFormat("Sample rate " + std::to_string(rate) + " Hz");
        if (static_cast<int>(rate) == targetSampleRate)
            return;
        if (targetSampleRate <= 0
            || !src_is_valid_ratio(static_cast<double>(targetSampleRate) / static_cast<double>(rate)))
            throw AudioLoadError::unsupportedFormat("Sample rate " + std::to_string(rate)
                + " Hz cannot be converted to " + std::to_string(targetSampleRate) + " Hz");
    }

    // libsndfile reads from the bytes already in memory, so the file is opened once and no second
    // path lookup can see a different file.
    struct MemoryFile {
        std::span<const std::uint8_t> bytes;
        sf_count_t position = 0;
    };

    sf_count_t memoryLength(void* user)
    {
        return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
    }

    sf_count_t memorySeek(sf_count_t offset, int whence, void* user)
    {
        auto* file = static_cast<MemoryFile*>(user);
        const auto size = static_cast<sf_count_t>(file->bytes.size());
        sf_count_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? size : 0;
        if (offset < -base || offset > size - base)
            return -1;
        file->position = base + offset;
        return file->position;
    }

    sf_count_t memoryRead(void* destination, sf_count_t count, void* user)
    {
        auto* file = static_cast<MemoryFile*>(user);
        const auto size = static_cast<sf_count_t>(file->bytes.size());
        sf_count_t available = std::max<sf_count_t>(0, std::min(count, size - file->position));
        if (available > 0)
            std::memcpy(destination, file->bytes.data() + file->position, static_cast<std::size_t>(available));
        file->position += available;
        return available;
    }

    sf_count_t memoryWrite(const void*, sf_count_t, void*) { return 0; }

    sf_count_t memoryTell(void* user) { return static_cast<MemoryFile*>(user)->position; }

    struct SoundFileCloser {
        void operator()(SNDFILE* file) const { sf_close(file); }
    };

    // Any container and codec libsndfile reads (FLAC, Ogg Vorbis, Opus, MP3, AIFF, ...): the first channel,
    // read in blocks so memory follows what is actually decoded, never the frame count the header claims.
    std::pair<std::vector<float>, std::uint64_t> decodeWithSoundFile(
        const std::filesystem::path& url, std::span<const std::uint8_t> bytes, int targetSampleRate)
    {
        SF_VIRTUAL_IO io { memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell };
        MemoryFile memory { bytes, 0 };
        SF_INFO info {};
        std::unique_ptr<SNDFILE, SoundFileCloser> file(sf_open_virtual(&io, SFM_READ, &info, &memory));
        if (!file)
            throw AudioLoadError::unsupportedFormat(url.filename().string() + ": " + sf_strerror(nullptr));
        if (info.channels <= 0)
            throw AudioLoadError::unsupportedFormat(url.filename().string() + ": no channels");
        requireConvertibleRate(static_cast<std::uint64_t>(std::max(info.samplerate, 0)), targetSampleRate);

        const auto channels = static_cast<std::size_t>(info.channels);
        const sf_count_t blockFrames = std::max<sf_count_t>(1, static_cast<sf_count_t>(65536 / channels));
        std::vector<float> block(static_cast<std::size_t>(blockFrames) * channels);
        std::vector<float> firstChannel;
        while (true) {
            sf_count_t read = sf_readf_float(file.get(), block.data(), blockFrames);
            if (read <= 0)
                break;
            for (sf_count_t frame = 0; frame < read; ++frame)
                firstChannel.push_back(block[static_cast<std::size_t>(frame) * channels]);
        }
        if (sf_error(file.get()) != SF_ERR_NO_ERROR)
            throw AudioLoadError::unsupportedFormat(url.filename().string() + ": " + sf_strerror(file.get()));
        return { std::move(firstChannel), static_cast<std::uint64_t>(info.samplerate) };
    }

} // namespace

std::vector<float> load(const std::filesystem::path& url, int targetSampleRate)
{
    auto bytes = readWholeFile(url);
    std::vector<float> samples;
    std::uint64_t rate = 0;
    if (isRiff(bytes)) {
        // Our own reader: every read bounds-checked, with the precise texts of a broken WAV file.
        auto decoded = WAVDecoder::decode(bytes);
        requireConvertibleRate(decoded.sampleRate, targetSampleRate);
        samples = std::move(decoded.firstChannel);
        rate = decoded.sampleRate;
    } else {
        std::tie(samples, rate) = decodeWithSoundFile(url, bytes, targetSampleRate);
    }
    if (static_cast<int>(rate) != targetSampleRate)
        return resample(samples, static_cast<int>(rate), targetSampleRate);
    return samples;
}

std::pair<std::vector<float>, int> loadWAV(const std::filesystem::path& url)
{
    auto bytes = readWholeFile(url);
    const std::uint64_t length = bytes.size();
    const std::uint8_t* p = bytes.data();
    if (length <= 44 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        throw AudioLoadError::invalidWAVFile();
    // A format chunk at 12 shorter than its 16 bytes of fields would have them read from the next chunk.
    const bool formatFirst = std::memcmp(p + 12, "fmt ", 4) == 0;
    if (formatFirst && loaderU32(p + 16) < 16)
        throw AudioLoadError::invalidWAVFile();
    if (loaderU16(p + 20) != 1)
        throw AudioLoadError::unsupportedFormat("Not PCM format");
    std::uint16_t channels = loaderU16(p + 22);
    if (channels == 0)
        throw AudioLoadError::invalidWAVFile();
    if (static_cast<std::int16_t>(loaderU16(p + 34)) != 16)
        throw AudioLoadError::unsupportedFormat("Not 16-bit");
    std::uint32_t rate = loaderU32(p + 24);
    // The same rule as load(): a file without a rate is broken.
    if (rate == 0)
        throw AudioLoadError::invalidWAVFile();
    if (rate > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
        throw AudioLoadError::unsupportedFormat("Sample rate out of range");
    int sampleRate = static_cast<int>(rate);

    // The scan starts after the format chunk when one stands at 12: a longer format chunk (with an
    // extension size) would otherwise be read as a chunk header.
    std::uint64_t position = 36;
    if (formatFirst)
        position = 20 + static_cast<std::uint64_t>(loaderU32(p + 16));
    while (position + 8 < length) {
        std::uint64_t size = loaderU32(p + position + 4);
        std::uint64_t body = position + 8;
        if (std::memcmp(p + position, "data", 4) == 0) {
            if (body + size > length)
                throw AudioLoadError::invalidWAVFile();
            std::uint64_t frameBytes = std::uint64_t { channels } * 2;
            std::uint64_t frames = size / frameBytes;
            std::vector<float> samples(frames);
            for (std::uint64_t i = 0; i < frames; ++i)
                samples[i] = static_cast<float>(static_cast<std::int16_t>(loaderU16(p + body + frameBytes * i)))
                    * (1.0f / 32768.0f);
            return { std::move(samples), sampleRate };
        }
        // Odd sizes are taken as written, without the RIFF pad byte.
        position = body + size;
        if (position > length)
            throw AudioLoadError::invalidWAVFile();
    }
    throw AudioLoadError::invalidWAVFile();
}

std::vector<float> resample(std::span<const float> samples, int from, int to)
{
    std::vector<float> unchanged(samples.begin(), samples.end());
    if (from == to || samples.empty() || from <= 0 || to <= 0)
        return unchanged;
    if (samples.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return unchanged;
    double ratio = static_cast<double>(to) / static_cast<double>(from);
    // A ratio the converter refuses would fail anyway: refuse it before sizing the output by it.
    if (!src_is_valid_ratio(ratio))
        return unchanged;
    auto capacity = static_cast<long>(ratio * static_cast<double>(samples.size()));
    if (capacity <= 0)
        return unchanged;
    std::vector<float> output(static_cast<std::size_t>(capacity));
    SRC_DATA data {};
    data.data_in = samples.data();
    data.data_out = output.data();
    data.input_frames = static_cast<long>(samples.size());
    data.output_frames = capacity;
    data.src_ratio = ratio;
    // The whole input is one call; declaring its end flushes the filter so the tail is not lost.
    data.end_of_input = 1;
    if (src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1) != 0 || data.output_frames_gen <= 0)
        return unchanged;
    output.resize(static_cast<std::size_t>(data.output_frames_gen));
    return output;
}

} // namespace AudioCommon::AudioFileLoader
