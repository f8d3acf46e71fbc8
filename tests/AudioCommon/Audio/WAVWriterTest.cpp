#include "AudioCommon/Audio/WAVWriter.h"

#include "AudioCommon/Audio/AudioFileLoader.h"
#include "WAVTestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace AudioCommon;
using namespace Tavrin::Testing;

TEST(WAVWriter, writesTheCanonicalHeaderAndConvertsSamples)
{
    TempDir dir;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> samples = { 1.0f, -1.0f, 0.5f, -0.5f, 2.0f, -3.0f, nan, 0.0f, -0.00001f };
    WAVWriter::write(samples, 16000, dir.path() / "a.wav");

    Bytes expected;
    putText(expected, "RIFF");
    put32(expected, 36 + 18);
    putText(expected, "WAVE");
    putText(expected, "fmt ");
    put32(expected, 16);
    put16(expected, 1);
    put16(expected, 1);
    put32(expected, 16000);
    put32(expected, 32000);
    put16(expected, 2);
    put16(expected, 16);
    putText(expected, "data");
    put32(expected, 18);
    auto data = pcm16({ 32767, -32767, 16383, -16383, 32767, -32767, 32767, 0, 0 });
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(dir.read("a.wav"), expected);
}

TEST(WAVWriter, anEmptyListGivesTheHeaderAloneAndAnExistingFileIsReplaced)
{
    TempDir dir;
    dir.write("a.wav", Bytes(1000, 7));
    WAVWriter::write({}, 8000, dir.path() / "a.wav");
    auto bytes = dir.read("a.wav");
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(bytes[4], 36);
    EXPECT_EQ(bytes[40] | bytes[41] | bytes[42] | bytes[43], 0);
}

TEST(WAVWriter, failuresOfTheFileSystemArePassedOn)
{
    TempDir dir;
    std::vector<float> one = { 0.1f };
    EXPECT_THROW(WAVWriter::write(one, 16000, dir.path() / "missing" / "a.wav"), std::filesystem::filesystem_error);
    EXPECT_THROW(WAVWriter::write(one, -1, dir.path() / "a.wav"), std::invalid_argument);
}

TEST(WAVWriter, everySixteenBitValueSurvivesAWriteReadWriteRoundTrip)
{
    // The writer scales by 32767 and the readers by 1/32768, so round trips go through the integers:
    // the values read back times 32768 are exactly the file's values, and rewriting them from those
    // integers gives the same bytes.
    TempDir dir;
    // Half a step away from zero, so float rounding cannot push a value across the truncation.
    auto sampleFor = [](int v) { return v == 0 ? 0.0f : (static_cast<float>(v) + (v > 0 ? 0.5f : -0.5f)) / 32767.0f; };
    std::vector<float> samples;
    for (int v = -32767; v <= 32767; ++v)
        samples.push_back(sampleFor(v));
    WAVWriter::write(samples, 22050, dir.path() / "first.wav");
    auto firstBytes = dir.read("first.wav");

    auto [read, rate] = AudioFileLoader::loadWAV(dir.path() / "first.wav");
    EXPECT_EQ(rate, 22050);
    ASSERT_EQ(read.size(), samples.size());
    std::vector<float> rewritten;
    for (std::size_t i = 0; i < read.size(); ++i) {
        float integer = read[i] * 32768.0f;
        ASSERT_EQ(integer, std::trunc(integer));
        ASSERT_EQ(static_cast<int>(integer), static_cast<int>(i) - 32767);
        rewritten.push_back(sampleFor(static_cast<int>(integer)));
    }
    EXPECT_EQ(AudioFileLoader::load(dir.path() / "first.wav", 22050), read);
    WAVWriter::write(rewritten, rate, dir.path() / "second.wav");
    EXPECT_EQ(dir.read("second.wav"), firstBytes);
}
