/*
 * Builds the complete file image in memory, header first and then the converted samples, and
 * writes it out in one go. Since the image is finished before the file is opened, refused
 * arguments leave an existing file untouched.
 */
#include "AudioCommon/Audio/WAVWriter.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace AudioCommon::WAVWriter {

namespace {

    void append16(std::vector<std::uint8_t>& bytes, std::uint16_t value)
    {
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }

    void append32(std::vector<std::uint8_t>& bytes, std::uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
    }

    // Taking an array of exactly five characters makes the compiler insist on a four-letter tag;
    // its terminating zero is not written.
    void appendText(std::vector<std::uint8_t>& bytes, const char (&text)[5])
    {
        bytes.insert(bytes.end(), text, text + 4);
    }

    std::int16_t toPCM(float x)
    {
        // Not-a-number fails this comparison and so never reaches the integer cast. The cast
        // truncates toward zero: 0.5 gives 16383, and -1 gives -32767, so -32768 is not produced.
        if (x < 1.0f) {
            float clamped = x > -1.0f ? x : -1.0f;
            return static_cast<std::int16_t>(clamped * 32767.0f);
        }
        return 32767;
    }

    // Closes the file when a failed write leaves by exception.
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    [[noreturn]] void fail(const std::filesystem::path& url, int error)
    {
        throw std::filesystem::filesystem_error(
            "Cannot write the WAV file", url, std::error_code(error, std::generic_category()));
    }

} // namespace

void write(std::span<const float> samples, int sampleRate, const std::filesystem::path& url)
{
    // The RIFF size field holds the data size plus 36, so that sum must fit 32 bits too.
    constexpr std::size_t maxSamples = (std::size_t { 0xFFFFFFFFu } - 36) / 2;
    if (samples.size() > maxSamples || sampleRate < 0)
        throw std::invalid_argument("WAVWriter: sample count or rate does not fit the WAV header");
    auto dataSize = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(44 + std::size_t { dataSize });
    appendText(bytes, "RIFF");
    append32(bytes, dataSize + 36);
    appendText(bytes, "WAVE");
    appendText(bytes, "fmt ");
    append32(bytes, 16);
    append16(bytes, 1);
    append16(bytes, 1);
    append32(bytes, static_cast<std::uint32_t>(sampleRate));
    // Bytes per second, at two bytes per mono frame. The largest int rate doubled is 4294967294,
    // which still fits.
    append32(bytes, static_cast<std::uint32_t>(sampleRate) * 2);
    append16(bytes, 2);
    append16(bytes, 16);
    appendText(bytes, "data");
    append32(bytes, dataSize);
    for (float sample : samples)
        append16(bytes, static_cast<std::uint16_t>(toPCM(sample)));

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(url.c_str(), "wb"));
    if (!file)
        fail(url, errno);
    // The fallback to EIO keeps a failure from being reported with error code 0.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        fail(url, errno ? errno : EIO);
    // Buffered data may reach the disk only on closing, so the result is checked. release() comes
    // first to keep FileCloser from closing the file a second time.
    if (std::fclose(file.release()) != 0)
        fail(url, errno ? errno : EIO);
}

} // namespace AudioCommon::WAVWriter
