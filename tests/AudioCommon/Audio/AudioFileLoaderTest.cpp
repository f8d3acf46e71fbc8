/*
 * Checks AudioFileLoader against WAV bytes built in memory and against FLAC and Ogg Vorbis files
 * that the sox program makes during the run. loadWAV() is held to 16-bit PCM, while load() takes
 * more encodings and a wanted sample rate, so several malformed inputs appear in a table for each.
 * Inputs on disk live in a TempDir, and the results are compared as samples or as the text of an
 * AudioLoadError, with an empty string for success. A missing file is expected as
 * std::filesystem::filesystem_error instead, which the outcome() helper does not catch.
 */
#include "AudioCommon/Audio/AudioFileLoader.h"

#include "AudioCommon/Audio/AudioLoadError.h"
#include "WAVTestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>

using namespace AudioCommon;
using namespace Tavrin::Testing;

namespace {

// "" when the call succeeds, else the error's text.
std::string outcome(const std::function<void()>& call)
{
    // Other exception types pass through and fail the calling test, so a wrong kind of error
    // cannot be taken for success.
    try {
        call();
    } catch (const AudioLoadError& error) {
        return error.what();
    }
    return "";
}

const std::string invalid = "Invalid WAV file format";

// Overwrites four bytes at offset in little-endian order, so 9 becomes 09 00 00 00. The file is
// taken by value, which leaves the caller's bytes as they were; offset + 4 must not exceed its
// length.
Bytes withSize(Bytes file, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        file[offset + i] = (value >> (8 * i)) & 0xFF;
    return file;
}

} // namespace

TEST(AudioFileLoader, loadWAVReadsTheFirstChannelOfSixteenBitFiles)
{
    TempDir dir;
    // Dividing by 32768 maps -32768 to exactly -1, while 32767 stays just below 1. The divisor is
    // a power of two, so the quotients are exact and can be compared for equality.
    auto mono = dir.write("mono.wav", wav({}, pcm16({ -32768, 16384, 0, 32767, 1 })));
    auto [samples, rate] = AudioFileLoader::loadWAV(mono);
    EXPECT_EQ(rate, 16000);
    EXPECT_EQ(samples, (std::vector<float> { -1.0f, 0.5f, 0.0f, 32767.0f / 32768.0f, 1.0f / 32768.0f }));

    Spec stereo;
    stereo.channels = 2;
    stereo.rate = 44100;
    // Five values make 10 bytes and a stereo frame takes 4, so two frames are read. The values -5
    // and -6 belong to the second channel and must not appear.
    auto file = dir.write("stereo.wav", wav(stereo, pcm16({ 100, -5, 200, -6, 300 }))); // the odd byte pair is no frame
    auto [left, stereoRate] = AudioFileLoader::loadWAV(file);
    EXPECT_EQ(stereoRate, 44100);
    EXPECT_EQ(left, (std::vector<float> { 100.0f / 32768.0f, 200.0f / 32768.0f }));
}

TEST(AudioFileLoader, loadWAVRejectsOrReadsMalformedFilesWithoutReadingOutOfBounds)
{
    Spec float32 { 3, 1, 16000, 32 };
    Spec bits24 { 1, 1, 16000, 24 };
    Spec extensible { 0xFFFE, 1, 16000, 16, 0, 1 };
    Spec fmt18 { 1, 1, 16000, 16, 2 };
    Spec noChannels { 1, 0, 16000, 16 };
    auto sound = pcm16({ 1000, -1000, 2000, -2000 });
    auto list = chunk("LIST", Bytes { 'I', 'N', 'F', 'O', 'a', 'b' });
    struct Case {
        const char* name;
        Bytes file;
        std::string error; // "" when the file reads as four samples
    };
    // With a 16-byte format chunk the data size sits at offset 40 and the samples start at 44. The
    // sound is 8 bytes long, so a size of 9 is one too many, and 44 + 0xFFFFFFFF would wrap to 43
    // in 32-bit arithmetic and pass a naive bounds check. In the "not RIFF" case the added 1
    // changes the first letter from R to S. The extensible file is refused here although load()
    // accepts it.
    const Case cases[] = {
        { "44 bytes only", riff({ chunk("fmt ", fmtBody({})), chunk("data", {}) }), invalid },
        { "short header", Bytes { 'R', 'I', 'F', 'F' }, invalid },
        { "not RIFF", withSize(wav({}, sound), 0, 0x46464952 + 1), invalid },
        { "float samples", wav(float32, Bytes(16, 0)), "Unsupported audio format: Not PCM format" },
        { "24-bit samples", wav(bits24, Bytes(12, 0)), "Unsupported audio format: Not 16-bit" },
        { "extensible format", wav(extensible, sound), "Unsupported audio format: Not PCM format" },
        { "no channels", wav(noChannels, sound), invalid },
        { "data past the end", withSize(wav({}, sound), 40, 9), invalid },
        { "data size near 4 GiB", withSize(wav({}, sound), 40, 0xFFFFFFFF), invalid },
        { "chunk past the end",
            riff({ chunk("fmt ", fmtBody({})), chunk("LIST", Bytes(4, 0), true, 0xFFFFFFF0), chunk("data", sound) }),
            invalid },
        { "no data chunk", riff({ chunk("fmt ", fmtBody({})), list, list }), invalid },
        { "list chunk before data", riff({ chunk("fmt ", fmtBody({})), list, chunk("data", sound) }), "" },
        { "format chunk of 18 bytes", riff({ chunk("fmt ", fmtBody(fmt18)), chunk("data", sound) }), "" },
        // The fields at their fixed offsets would be read from the data chunk's header and samples.
        { "format chunk of 8 bytes", riff({ chunk("fmt ", Bytes(8, 1)), chunk("data", Bytes(40, 0x10)) }), invalid },
        { "zero rate", wav({ 1, 1, 0, 16 }, sound), invalid },
    };
    TempDir dir;
    for (const auto& c : cases) {
        auto path = dir.write("case.wav", c.file);
        std::vector<float> samples;
        EXPECT_EQ(outcome([&] { samples = AudioFileLoader::loadWAV(path).first; }), c.error) << c.name;
        if (c.error.empty()) {
            EXPECT_EQ(
                samples, (std::vector<float> { 1000.0f / 32768, -1000.0f / 32768, 2000.0f / 32768, -2000.0f / 32768 }))
                << c.name;
        }
    }
    EXPECT_THROW(AudioFileLoader::loadWAV(dir.path() / "absent.wav"), std::filesystem::filesystem_error);
}

TEST(AudioFileLoader, loadReadsTheCommonEncodingsAsTheirFirstChannel)
{
    struct Case {
        const char* name;
        Spec spec;
        Bytes data;
        std::vector<float> expected;
    };
    Bytes float32;
    for (float v : { 0.25f, -0.75f }) {
        std::uint32_t raw;
        std::memcpy(&raw, &v, 4);
        put32(float32, raw);
    }
    Bytes float64;
    for (double v : { 0.125, -1.5 }) {
        std::uint64_t raw;
        std::memcpy(&raw, &v, 8);
        // The low half goes first, which gives the eight bytes the little-endian order of a WAV
        // file.
        put32(float64, static_cast<std::uint32_t>(raw));
        put32(float64, static_cast<std::uint32_t>(raw >> 32));
    }
    // 8-bit samples are unsigned around 128, so 192 gives (192 - 128) / 128 = 0.5. The wider
    // integers are signed: the 24-bit bytes 00 00 40 are 0x400000, and divided by 2^23 that is 0.5
    // again. The double -1.5 comes back unchanged, so floating-point input is not clamped to full
    // scale.
    const Case cases[] = {
        { "8-bit", { 1, 1, 16000, 8 }, Bytes { 0, 128, 192 }, { -1.0f, 0.0f, 0.5f } },
        { "16-bit stereo", { 1, 2, 16000, 16 }, pcm16({ -32768, 5, 16384, 6 }), { -1.0f, 0.5f } },
        { "24-bit", { 1, 1, 16000, 24 }, Bytes { 0x00, 0x00, 0x80, 0x00, 0x00, 0x40 }, { -1.0f, 0.5f } },
        { "32-bit", { 1, 1, 16000, 32 }, Bytes { 0, 0, 0, 0x80, 0, 0, 0, 0x40 }, { -1.0f, 0.5f } },
        { "float", { 3, 1, 16000, 32 }, float32, { 0.25f, -0.75f } },
        { "double", { 3, 1, 16000, 64 }, float64, { 0.125f, -1.5f } },
        { "extensible PCM", { 0xFFFE, 1, 16000, 16, 0, 1 }, pcm16({ 16384 }), { 0.5f } },
        { "extensible float", { 0xFFFE, 1, 16000, 32, 0, 3 }, float32, { 0.25f, -0.75f } },
        { "format chunk of 18 bytes", { 1, 1, 16000, 16, 2 }, pcm16({ 16384 }), { 0.5f } },
    };
    TempDir dir;
    for (const auto& c : cases) {
        auto path = dir.write("case.wav", wav(c.spec, c.data));
        std::vector<float> samples;
        // The wanted rate equals the one in the files, so no rate conversion blurs the exact
        // comparison below.
        EXPECT_EQ(outcome([&] { samples = AudioFileLoader::load(path, 16000); }), "") << c.name;
        EXPECT_EQ(samples, c.expected) << c.name;
    }
}

TEST(AudioFileLoader, loadRejectsMalformedFilesWithoutReadingOutOfBounds)
{
    auto sound = pcm16({ 1, 2, 3, 4 });
    Bytes shortExtensible = fmtBody({ 0xFFFE, 1, 16000, 16, 0, 1 });
    // Keeps the extensible format code but cuts the chunk before its sub-format field, so the real
    // encoding cannot be known.
    shortExtensible.resize(18);
    struct Case {
        const char* name;
        Bytes file;
        std::string error;
    };
    // The last case must load: a 3-byte chunk is followed by a padding byte, and a reader that
    // missed it would look for the next chunk header one byte too early. For encodings it does not
    // read, load() names the format code and the bit count, unlike loadWAV() with its fixed texts.
    const Case cases[] = {
        { "short header", Bytes { 'R', 'I', 'F', 'F', 0, 0 }, invalid },
        { "data before format", riff({ chunk("data", sound), chunk("fmt ", fmtBody({})) }), invalid },
        { "format chunk too short", riff({ chunk("fmt ", Bytes(14, 1)), chunk("data", sound) }), invalid },
        { "extensible chunk too short", riff({ chunk("fmt ", shortExtensible), chunk("data", sound) }), invalid },
        { "chunk size near 4 GiB", riff({ chunk("fmt ", fmtBody({})), chunk("LIST", Bytes(4, 0), true, 0xFFFFFFFF) }),
            invalid },
        { "data past the end", withSize(wav({}, sound), 40, 1000), invalid },
        { "zero rate", wav({ 1, 1, 0, 16 }, sound), invalid },
        { "format chunk of 8 bytes", riff({ chunk("fmt ", Bytes(8, 1)), chunk("data", Bytes(40, 0x10)) }), invalid },
        { "12-bit", wav({ 1, 1, 16000, 12 }, sound), "Unsupported audio format: Encoding 1 with 12 bits" },
        { "compressed", wav({ 2, 1, 16000, 4 }, sound), "Unsupported audio format: Encoding 2 with 4 bits" },
        { "odd chunk padded", riff({ chunk("fmt ", fmtBody({})), chunk("LIST", Bytes(3, 0)), chunk("data", sound) }),
            "" },
    };
    TempDir dir;
    for (const auto& c : cases) {
        auto path = dir.write("case.wav", c.file);
        EXPECT_EQ(outcome([&] { AudioFileLoader::load(path, 16000); }), c.error) << c.name;
    }
}

TEST(AudioFileLoader, resampleKeepsEqualRatesAndConvertsOthers)
{
    std::vector<float> same = { 0.1f, 0.2f, 0.3f };
    EXPECT_EQ(AudioFileLoader::resample(same, 16000, 16000), same);
    EXPECT_TRUE(AudioFileLoader::resample({}, 48000, 16000).empty());
    EXPECT_EQ(AudioFileLoader::resample(same, 0, 16000), same);
    // Beyond the converter's ratio the input comes back before any output is sized by the ratio.
    EXPECT_EQ(AudioFileLoader::resample(same, 1, 16000), same);
    EXPECT_EQ(AudioFileLoader::resample(same, 16000, 1), same);

    // One second of 440 Hz at 48 kHz, which gives at most 16000 samples at the new rate. The lower
    // bound of 15900 allows for a few samples lost at the converter's edges.
    std::vector<float> tone(48000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / 48000.0);
    auto converted = AudioFileLoader::resample(tone, 48000, 16000);
    ASSERT_LE(converted.size(), 16000u);
    ASSERT_GE(converted.size(), 15900u);
    // Away from the edges the tone is the same tone at the new rate (tolerance 0.01).
    for (std::size_t i = 1000; i < 15000; i += 97)
        EXPECT_NEAR(converted[i], 0.5 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / 16000.0), 0.01)
            << i;
}

TEST(AudioFileLoader, loadConvertsTheFirstChannelToTheWantedRate)
{
    Spec stereo { 1, 2, 48000, 16 };
    Bytes data;
    // The second channel is loud and of opposite sign: an average of both would give -11000 /
    // 32768, about -0.34, instead of the expected 0.24. The 4800 frames last 0.1 s, hence 1600
    // samples at most.
    for (int i = 0; i < 4800; ++i) {
        put16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(8000)));
        put16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(-30000)));
    }
    TempDir dir;
    auto samples = AudioFileLoader::load(dir.write("a.wav", wav(stereo, data)), 16000);
    ASSERT_LE(samples.size(), 1600u);
    ASSERT_GE(samples.size(), 1500u);
    EXPECT_NEAR(samples[800], 8000.0f / 32768.0f, 0.01);
}

TEST(AudioFileLoader, loadRefusesRatesItCannotConvertBeforeConvertingAnything)
{
    // A 1,144-byte file at 1 Hz once asked for 70 MB; 64 KB of samples for about 4 GB.
    Bytes quiet(1100, 0);
    struct Case {
        const char* name;
        std::uint32_t rate;
        int target;
        std::string error;
    };
    // At 2 bytes per sample the 1100 bytes are 550 samples. Going from 100 Hz to 16000 Hz is a
    // factor of 160 and accepted, with 550 * 160 = 88000 samples expected; factors of 16000 up and
    // 1000 down are refused. 2147483648 is one more than a 32-bit int can hold and gets a text
    // without the wanted rate.
    const Case cases[] = {
        { "1 Hz", 1, 16000, "Unsupported audio format: Sample rate 1 Hz cannot be converted to 16000 Hz" },
        { "far above", 16000000, 16000,
            "Unsupported audio format: Sample rate 16000000 Hz cannot be converted to 16000 Hz" },
        { "rate beyond int", 0x80000000u, 16000, "Unsupported audio format: Sample rate 2147483648 Hz" },
        { "within the converter's range", 100, 16000, "" },
    };
    TempDir dir;
    for (const auto& c : cases) {
        auto path = dir.write("rate.wav", wav({ 1, 1, c.rate, 16 }, quiet));
        std::vector<float> samples;
        EXPECT_EQ(outcome([&] { samples = AudioFileLoader::load(path, c.target); }), c.error) << c.name;
        if (c.error.empty()) {
            EXPECT_NEAR(static_cast<double>(samples.size()), 550.0 * c.target / c.rate, 2.0) << c.name;
        }
    }
}

namespace {

// A second of two tones at 16 kHz, written as 16-bit WAV; sox makes the other formats from it.
std::vector<float> writeToneWAV(const TempDir& dir, const std::string& name)
{
    std::vector<float> expected;
    Bytes data;
    for (int i = 0; i < 16000; ++i) {
        double t = i / 16000.0;
        // The two amplitudes add up to 13000 at most, well inside the 16-bit range.
        auto value = static_cast<std::int16_t>(std::lround(
            9000 * std::sin(2 * std::numbers::pi * 440 * t) + 4000 * std::sin(2 * std::numbers::pi * 1250 * t)));
        put16(data, static_cast<std::uint16_t>(value));
        // Derived from the rounded value, not from the sine, so a lossless format can be compared
        // with a tolerance of 0.
        expected.push_back(static_cast<float>(value) / 32768.0f);
    }
    dir.write(name, wav({}, data));
    return expected;
}

// b must be at least as long as a, and a must not be empty, or the division would be 0 / 0. The
// callers make sure of equal lengths first.
double rmsDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum / static_cast<double>(a.size()));
}

} // namespace

TEST(AudioFileLoader, loadReadsCompressedFormatsToTheSamplesOfTheWAV)
{
    TempDir dir;
    auto expected = writeToneWAV(dir, "tone.wav");
    struct Case {
        const char* file;
        double tolerance; // root mean square of the difference, full scale 1
    };
    const Case cases[] = {
        { "tone.flac", 0.0 }, // lossless
        { "tone.ogg", 0.01 }, // Vorbis
    };
    for (const auto& c : cases) {
        // sox picks the output format from the file's extension. The quotes keep a folder name
        // with spaces in one argument.
        auto command = "sox -q '" + (dir.path() / "tone.wav").string() + "' '" + (dir.path() / c.file).string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << "the test needs sox: " << c.file;
        auto samples = AudioFileLoader::load(dir.path() / c.file, 16000);
        ASSERT_EQ(samples.size(), expected.size()) << c.file;
        EXPECT_LE(rmsDifference(samples, expected), c.tolerance) << c.file;
    }

    // A rate other than the wanted one is converted as for WAV.
    auto command = "sox -q '" + (dir.path() / "tone.wav").string() + "' -r 48000 '"
        + (dir.path() / "tone48.flac").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto converted = AudioFileLoader::load(dir.path() / "tone48.flac", 16000);
    ASSERT_NEAR(static_cast<double>(converted.size()), 16000.0, 16.0);
    // About 1000 samples are left out at each end, where a resampling filter lacks input on one
    // side. The size check above keeps begin() + 15000 inside the vector.
    std::vector<float> middle(converted.begin() + 1000, converted.begin() + 15000);
    std::vector<float> expectedMiddle(expected.begin() + 1000, expected.begin() + 15000);
    EXPECT_LE(rmsDifference(middle, expectedMiddle), 0.01);
}

TEST(AudioFileLoader, loadNamesAFileItCannotDecode)
{
    TempDir dir;
    writeToneWAV(dir, "tone.wav");
    auto flac = dir.path() / "tone.flac";
    ASSERT_EQ(std::system(("sox -q '" + (dir.path() / "tone.wav").string() + "' '" + flac.string() + "'").c_str()), 0);
    Bytes truncated = dir.read("tone.flac");
    truncated.resize(30); // the stream marker and part of its first header
    // Each input fails in another way: plain text, no bytes at all, and a FLAC stream that ends
    // inside its first header.
    const std::pair<const char*, Bytes> cases[] = {
        { "notes.txt", Bytes { 'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o', '\n' } },
        { "empty.ogg", Bytes {} },
        { "cut.flac", truncated },
    };
    for (const auto& [name, bytes] : cases) {
        auto path = dir.write(name, bytes);
        try {
            AudioFileLoader::load(path, 16000);
            ADD_FAILURE() << name << " loaded";
        } catch (const AudioLoadError& error) {
            EXPECT_EQ(error.kind(), AudioLoadError::Kind::unsupportedFormat) << name;
            EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
        }
    }
    EXPECT_THROW(AudioFileLoader::load(dir.path() / "absent.flac", 16000), std::filesystem::filesystem_error);
}
