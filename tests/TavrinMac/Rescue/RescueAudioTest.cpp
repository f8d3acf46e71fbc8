#include "TavrinMac/Rescue/RescueAudio.h"

#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/ManualWorkQueue.h"
#include "Support/AsyncTestSupport.h"
#include "Support/TemporaryFolder.h"
#include "TavrinMac/Rescue/AudioFileWriteError.h"
#include "TavrinMac/Rescue/Fakes/FakeSavePanel.h"
#include "TavrinMac/Rescue/RescueWindow.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <csignal>
#include <sys/resource.h>

using Platform::Audio::AudioFormat;
using Platform::Audio::AudioPCMBuffer;
using Platform::Audio::ChannelLayout;
using Platform::Audio::CommonFormat;
using Platform::Audio::SharedAudioPCMBuffer;
using TavrinMac::AudioFileWriteError;
using TavrinMac::RescueAudio;

namespace {

// The test's folder and the names in it.
class TemporaryFolder : public Tavrin::Testing::TemporaryFolder {
public:
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path()))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

// One field of soxi's report on `file` ("-c" channels, "-r" rate, "-s" samples per channel, "-e" encoding).
std::string soxi(const char* field, const std::filesystem::path& file)
{
    const std::string command = std::string("soxi ") + field + " '" + file.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << "cannot run soxi";
    if (!pipe)
        return {};
    std::string output;
    std::array<char, 256> chunk {};
    while (std::fgets(chunk.data(), chunk.size(), pipe))
        output += chunk.data();
    ::pclose(pipe);
    while (!output.empty() && (output.back() == '\n' || output.back() == ' '))
        output.pop_back();
    return output;
}

std::vector<char> fileBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// The 16-bit samples after a canonical 44-byte header.
std::vector<std::int16_t> pcm16Samples(const std::filesystem::path& file)
{
    const std::vector<char> bytes = fileBytes(file);
    std::vector<std::int16_t> samples;
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
        samples.push_back(static_cast<std::int16_t>(
            static_cast<std::uint8_t>(bytes[i]) | (static_cast<std::uint8_t>(bytes[i + 1]) << 8)));
    return samples;
}

AudioFormat int16Planar(double rate, std::uint32_t channels)
{
    return *AudioFormat::make(CommonFormat::int16, rate, channels, ChannelLayout::planar);
}

// A planar 16-bit buffer whose sample at (channel, frame) is first + 1000 x channel + frame.
SharedAudioPCMBuffer rampBuffer(const AudioFormat& format, std::uint32_t frames, std::int16_t first)
{
    auto buffer = AudioPCMBuffer::create(format, frames);
    buffer->setFrameLength(frames);
    for (std::uint32_t channel = 0; channel < format.channelCount(); ++channel) {
        for (std::uint32_t frame = 0; frame < frames; ++frame)
            buffer->int16Channel(channel)[frame] = static_cast<std::int16_t>(first + 1000 * channel + frame);
    }
    return buffer;
}

Platform::Async::WallTime localTime(int year, int month, int day, int hour, int minute)
{
    std::tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = 42;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

} // namespace

TEST(RescueAudio, defaultFileNameCarriesTheLocalDateAndTime)
{
    EXPECT_EQ(RescueAudio::defaultFileName(localTime(2025, 3, 14, 9, 30)), "Tavrin Rescue 2025-03-14 0930.wav");
    EXPECT_EQ(RescueAudio::defaultFileName(localTime(2026, 1, 5, 23, 7)), "Tavrin Rescue 2026-01-05 2307.wav");
}

TEST(RescueAudio, writesInterleavedSixteenBitFramesThatSoxReadsBack)
{
    TemporaryFolder folder;
    const AudioFormat format = int16Planar(44100, 2);
    const RescueAudio rescue { { rampBuffer(format, 3, 10), rampBuffer(format, 0, 0), rampBuffer(format, 2, 20) },
        format };
    const auto file = folder.path() / "take.wav";
    rescue.writeWAV(file);

    EXPECT_EQ(soxi("-c", file), "2");
    EXPECT_EQ(soxi("-r", file), "44100");
    EXPECT_EQ(soxi("-s", file), "5");
    EXPECT_EQ(soxi("-b", file), "16");
    const std::vector<std::int16_t> expected { 10, 1010, 11, 1011, 12, 1012, 20, 1020, 21, 1021 };
    EXPECT_EQ(pcm16Samples(file), expected);
    EXPECT_EQ(folder.entries(), std::vector<std::string> { "take.wav" });
}

TEST(RescueAudio, floatBuffersKeptAfterAFailedCopyAreWrittenAsSixteenBit)
{
    TemporaryFolder folder;
    const AudioFormat format = int16Planar(16000, 1);
    auto floatBuffer = AudioPCMBuffer::create(AudioFormat::standard(16000, 1), 3);
    floatBuffer->setFrameLength(3);
    floatBuffer->floatChannel(0)[0] = 0.5f;
    floatBuffer->floatChannel(0)[1] = -2.0f;
    floatBuffer->floatChannel(0)[2] = 1.0f;
    const RescueAudio rescue { { rampBuffer(format, 1, 7), std::move(floatBuffer) }, format };
    const auto file = folder.path() / "mixed.wav";
    rescue.writeWAV(file);
    EXPECT_EQ(soxi("-s", file), "4");
    EXPECT_EQ(pcm16Samples(file), (std::vector<std::int16_t> { 7, 16383, -32767, 32767 }));
}

TEST(RescueAudio, aFloatFormatGivesAFloatFile)
{
    TemporaryFolder folder;
    const AudioFormat format = AudioFormat::standard(22050, 3);
    auto buffer = AudioPCMBuffer::create(format, 100);
    buffer->setFrameLength(100);
    const RescueAudio rescue { { std::move(buffer) }, format };
    const auto file = folder.path() / "float.wav";
    rescue.writeWAV(file);
    EXPECT_EQ(soxi("-c", file), "3");
    EXPECT_EQ(soxi("-r", file), "22050");
    EXPECT_EQ(soxi("-s", file), "100");
    EXPECT_EQ(soxi("-e", file), "Floating Point PCM");
}

TEST(RescueAudio, aRecordingPastTenMinutesSavesItsLastSixHundredSeconds)
{
    // 48 kHz mono float capture, one second per buffer, 605 seconds long.
    const AudioFormat capture = AudioFormat::standard(48000, 1);
    TavrinMac::RescueWindow window;
    window.setFormat(TavrinMac::RescueWindow::rescueFormat(capture));
    for (int second = 0; second < 605; ++second) {
        auto buffer = AudioPCMBuffer::create(capture, 48000);
        buffer->setFrameLength(48000);
        buffer->floatChannel(0)[0] = static_cast<float>(second) / 1000.0f;
        const SharedAudioPCMBuffer captured = std::move(buffer);
        window.append(TavrinMac::RescueWindow::rescueCopy(captured, *window.format()));
    }
    EXPECT_EQ(window.frameCount(), 28'800'000);
    const auto rescue = window.rescueAudio();
    ASSERT_TRUE(rescue);

    TemporaryFolder folder;
    const auto file = folder.path() / "long.wav";
    rescue->writeWAV(file);
    EXPECT_EQ(soxi("-c", file), "1");
    EXPECT_EQ(soxi("-r", file), "48000");
    EXPECT_EQ(soxi("-b", file), "16");
    EXPECT_EQ(soxi("-e", file), "Signed Integer PCM");
    EXPECT_EQ(soxi("-s", file), "28800000");
    // The file starts with second 5 of the capture.
    const std::vector<char> head = fileBytes(file);
    ASSERT_GE(head.size(), 46u);
    EXPECT_EQ(static_cast<std::uint8_t>(head[44]) | (static_cast<std::uint8_t>(head[45]) << 8),
        static_cast<int>(0.005f * 32767.0f));
}

TEST(RescueAudio, failuresAreDescribedAndLeaveNothingBehind)
{
    TemporaryFolder folder;
    const AudioFormat format = int16Planar(48000, 2);
    const RescueAudio rescue { { rampBuffer(format, 48000, 0) }, format };

    // A folder that does not exist.
    try {
        rescue.writeWAV(folder.path() / "missing" / "take.wav");
        ADD_FAILURE() << "writing into a missing folder succeeded";
    } catch (const AudioFileWriteError& error) {
        EXPECT_EQ(error.kind(), AudioFileWriteError::Kind::cannotWrite);
        EXPECT_EQ(error.errorCode(), ENOENT);
        EXPECT_EQ(std::string(error.what()),
            "The file “take.wav” couldn't be saved in the folder “missing”: No such file or directory.");
    }

    // A buffer that does not fit the format.
    const RescueAudio mismatched { { rampBuffer(int16Planar(48000, 1), 10, 0) }, format };
    EXPECT_THROW(
        {
            try {
                mismatched.writeWAV(folder.path() / "mismatch.wav");
            } catch (const AudioFileWriteError& error) {
                EXPECT_EQ(error.kind(), AudioFileWriteError::Kind::formatMismatch);
                EXPECT_NE(std::string(error.what()).find("“mismatch.wav”"), std::string::npos);
                throw;
            }
        },
        AudioFileWriteError);

    // A write that fails half-way (file size limit) keeps an existing file at the destination intact.
    const auto existing = folder.path() / "existing.wav";
    std::ofstream(existing) << "earlier take";
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previousLimit {};
    ::getrlimit(RLIMIT_FSIZE, &previousLimit);
    rlimit small = previousLimit;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    try {
        rescue.writeWAV(existing);
        ADD_FAILURE() << "writing past the size limit succeeded";
    } catch (const AudioFileWriteError& error) {
        EXPECT_EQ(error.kind(), AudioFileWriteError::Kind::cannotWrite);
        EXPECT_EQ(error.errorCode(), EFBIG);
        EXPECT_NE(std::string(error.what()).find("File too large"), std::string::npos) << error.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &previousLimit);
    std::signal(SIGXFSZ, previousHandler);
    const std::vector<char> kept = fileBytes(existing);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "earlier take");
    EXPECT_EQ(folder.entries(), std::vector<std::string> { "existing.wav" });
}

namespace {

struct SaveRig {
    Platform::Async::ManualLoop loop;
    Platform::Async::ManualWorkQueue disk;
    TavrinMac::FakeSavePanel panel;
    TemporaryFolder folder;
    AudioFormat format = int16Planar(16000, 1);
    std::optional<RescueAudio> rescue = RescueAudio { { rampBuffer(format, 160, 0) }, format };

    // Starts a save on the 14 March 2025, 09:30, lets the panel answer and the disk work run.
    RescueAudio::SaveOutcome save()
    {
        auto task = rescue->save(localTime(2025, 3, 14, 9, 30), panel, disk);
        auto started = Tavrin::Testing::startCapturing(loop, std::move(task));
        loop.runUntilIdle();
        // The rescue may be cleared while the file is written.
        rescue.reset();
        disk.runAll();
        loop.runUntilIdle();
        EXPECT_TRUE(started.outcome->done);
        EXPECT_FALSE(started.outcome->error);
        const RescueAudio::SaveOutcome none { RescueAudio::SaveOutcome::Kind::failed, {}, "no outcome" };
        return started.outcome->value.value_or(none);
    }
};

} // namespace

TEST(RescueAudio, saveOffersTheDatedNameAsWAVAndWritesTheChosenFile)
{
    SaveRig rig;
    const auto destination = rig.folder.path() / "chosen.wav";
    rig.panel.setAnswer(destination);
    const RescueAudio::SaveOutcome outcome = rig.save();

    ASSERT_EQ(rig.panel.requests().size(), 1u);
    EXPECT_EQ(rig.panel.requests()[0].suggestedName, "Tavrin Rescue 2025-03-14 0930.wav");
    EXPECT_EQ(rig.panel.requests()[0].contentType, TavrinMac::FileContentType::wav());
    EXPECT_TRUE(rig.panel.requests()[0].canCreateDirectories);
    EXPECT_EQ(outcome.kind, RescueAudio::SaveOutcome::Kind::saved);
    EXPECT_EQ(outcome.file, destination);
    EXPECT_EQ(soxi("-s", destination), "160");
}

TEST(RescueAudio, dismissingThePanelWritesNothing)
{
    SaveRig rig;
    const RescueAudio::SaveOutcome outcome = rig.save();
    EXPECT_EQ(outcome.kind, RescueAudio::SaveOutcome::Kind::cancelled);
    EXPECT_EQ(rig.panel.requests().size(), 1u);
    EXPECT_EQ(rig.disk.pendingCount(), 0u);
    EXPECT_TRUE(rig.folder.entries().empty());
}

TEST(RescueAudio, aFailedWriteIsTheOutcomeWithItsDescription)
{
    SaveRig rig;
    rig.panel.setAnswer(rig.folder.path() / "gone" / "take.wav");
    const RescueAudio::SaveOutcome outcome = rig.save();
    EXPECT_EQ(outcome.kind, RescueAudio::SaveOutcome::Kind::failed);
    EXPECT_EQ(outcome.errorDescription,
        "The file “take.wav” couldn't be saved in the folder “gone”: No such file or directory.");
    EXPECT_TRUE(rig.folder.entries().empty());
}
