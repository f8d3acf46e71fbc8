/*
 * Loads WAV files as mono floats along two paths that share readWholeFile(). load() accepts what
 * WAVDecoder does and passes the first channel to resample() when the rate differs from the
 * target; loadWAV() parses 16-bit PCM itself and returns the samples with the file's own rate.
 * Problems with the file are thrown, whereas resample() answers input it cannot convert with an
 * unchanged copy.
 */
#include "AudioCommon/AudioFileLoader.h"

#include "AudioCommon/AudioLoadError.h"
#include "AudioCommon/WAVDecoder.h"

#include <samplerate.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>

namespace AudioCommon::AudioFileLoader {

namespace {

    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    std::vector<std::uint8_t> readWholeFile(const std::filesystem::path& url)
    {
        // Throws on every call, so the code after a failed check runs only on success.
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
            // A short count means either the end of the file or an error, and ferror() tells them
            // apart. A file of exactly 65536 bytes takes a second read, which returns 0.
            if (count < sizeof buffer) {
                if (std::ferror(file.get()))
                    fail(errno ? errno : EIO);
                break;
            }
        }
        return bytes;
    }

    std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
    std::uint32_t u32(const std::uint8_t* p)
    {
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
            | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }

} // namespace

// A target of 0 or less does not fail: resample() then hands the samples back at the file's rate.
std::vector<float> load(const std::filesystem::path& url, int targetSampleRate)
{
    auto bytes = readWholeFile(url);
    auto decoded = WAVDecoder::decode(bytes);
    // Keeps the cast to int from turning a large unsigned rate negative.
    if (decoded.sampleRate > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
        throw AudioLoadError::unsupportedFormat("Sample rate out of range");
    int rate = static_cast<int>(decoded.sampleRate);
    if (rate != targetSampleRate)
        return resample(decoded.firstChannel, rate, targetSampleRate);
    // The explicit move is needed because a member of a local variable would otherwise be copied
    // on return.
    return std::move(decoded.firstChannel);
}

std::pair<std::vector<float>, int> loadWAV(const std::filesystem::path& url)
{
    auto bytes = readWholeFile(url);
    const std::uint64_t length = bytes.size();
    const std::uint8_t* p = bytes.data();
    // More than 44 bytes are required, so the fixed offsets read below, up to 35, lie inside the
    // data. A file with a bare 44-byte header and no samples is refused.
    if (length <= 44 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        throw AudioLoadError::invalidWAVFile();
    if (u16(p + 20) != 1)
        throw AudioLoadError::unsupportedFormat("Not PCM format");
    std::uint16_t channels = u16(p + 22);
    if (channels == 0)
        throw AudioLoadError::invalidWAVFile();
    if (static_cast<std::int16_t>(u16(p + 34)) != 16)
        throw AudioLoadError::unsupportedFormat("Not 16-bit");
    std::uint32_t rate = u32(p + 24);
    if (rate > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
        throw AudioLoadError::unsupportedFormat("Sample rate out of range");
    int sampleRate = static_cast<int>(rate);

    // The scan starts after the format chunk when one stands at 12: a longer format chunk (with an
    // extension size) would otherwise be read as a chunk header.
    std::uint64_t position = 36;
    // A format chunk of 18 bytes moves the start of the scan to 38; one of 16 bytes gives 36, the
    // same as the default.
    if (std::memcmp(p + 12, "fmt ", 4) == 0 && u32(p + 16) >= 16)
        position = 20 + static_cast<std::uint64_t>(u32(p + 16));
    // Each pass advances by at least the 8 header bytes, so chunks of size zero cannot stall the
    // scan.
    while (position + 8 < length) {
        std::uint64_t size = u32(p + position + 4);
        std::uint64_t body = position + 8;
        if (std::memcmp(p + position, "data", 4) == 0) {
            if (body + size > length)
                throw AudioLoadError::invalidWAVFile();
            // Stepping by whole frames picks the first channel: in stereo a frame is 4 bytes, so
            // sample 3 is read at body + 12. Leftover bytes short of a frame are ignored.
            std::uint64_t frameBytes = std::uint64_t { channels } * 2;
            std::uint64_t frames = size / frameBytes;
            std::vector<float> samples(frames);
            for (std::uint64_t i = 0; i < frames; ++i)
                samples[i]
                    = static_cast<float>(static_cast<std::int16_t>(u16(p + body + frameBytes * i))) * (1.0f / 32768.0f);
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
    // Copied up front because each early return and a failed conversion give this back, still at
    // the rate `from`.
    std::vector<float> unchanged(samples.begin(), samples.end());
    if (from == to || samples.empty() || from <= 0 || to <= 0)
        return unchanged;
    if (samples.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return unchanged;
    double ratio = static_cast<double>(to) / static_cast<double>(from);
    // Rounded down, so very short input can come to nothing: one sample from 48000 to 24000 gives
    // 0.5, hence 0, and is returned unchanged.
    auto capacity = static_cast<long>(ratio * static_cast<double>(samples.size()));
    if (capacity <= 0)
        return unchanged;
    std::vector<float> output(static_cast<std::size_t>(capacity));
    SRC_DATA data {};
    data.data_in = samples.data();
    data.data_out = output.data();
    data.input_frames = static_cast<long>(samples.size());
    // Limits how much the converter may write to the size of `output`.
    data.output_frames = capacity;
    data.src_ratio = ratio;
    // The whole input is one call; declaring its end flushes the filter so the tail is not lost.
    data.end_of_input = 1;
    // libsamplerate reports an error for ratios outside 1/256 to 256, so such rate pairs also end
    // with the unchanged copy.
    if (src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1) != 0 || data.output_frames_gen <= 0)
        return unchanged;
    // The converter may produce fewer frames than the capacity; trimming removes the zeros left at
    // the end.
    output.resize(static_cast<std::size_t>(data.output_frames_gen));
    return output;
}

} // namespace AudioCommon::AudioFileLoader
