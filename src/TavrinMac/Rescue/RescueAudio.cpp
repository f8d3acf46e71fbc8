// RescueAudio.cpp - default name, WAV writing and the save flow of rescued recordings.
#include "TavrinMac/Rescue/RescueAudio.h"

#include "Platform/Async/Offload.h"
#include "Platform/Async/WorkQueue.h"
#include "TavrinMac/Rescue/AudioFileWriteError.h"
#include "TavrinMac/Rescue/FileContentType.h"
#include "TavrinMac/Rescue/SavePanel.h"
#include "TavrinMac/Rescue/WAVFileWriter.h"

#include <chrono>
#include <ctime>
#include <optional>

namespace TavrinMac {

using Platform::Async::Task;
using Platform::Async::WallTime;
using Platform::Async::WorkQueue;

namespace {

    Task<RescueAudio::SaveOutcome> saveCopy(RescueAudio rescue, WallTime date, SavePanel* panel, WorkQueue* diskQueue)
    {
        using Kind = RescueAudio::SaveOutcome::Kind;
        SavePanel::Request request { RescueAudio::defaultFileName(date), FileContentType::wav(), true };
        std::optional<std::filesystem::path> destination = co_await panel->chooseDestination(std::move(request));
        if (!destination)
            co_return RescueAudio::SaveOutcome { Kind::cancelled, {}, {} };

        auto work = [rescue = std::move(rescue), file = *destination]() -> std::optional<std::string> {
            try {
                rescue.writeWAV(file);
                return std::nullopt;
            } catch (const std::exception& error) {
                return std::string(error.what());
            }
        };
        std::optional<std::string> failure = co_await Platform::Async::offload(*diskQueue, std::move(work));
        if (failure)
            co_return RescueAudio::SaveOutcome { Kind::failed, {}, std::move(*failure) };
        co_return RescueAudio::SaveOutcome { Kind::saved, std::move(*destination), {} };
    }

} // namespace

std::string RescueAudio::defaultFileName(WallTime date)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local {};
    localtime_r(&seconds, &local);
    char stamp[32];
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H%M", &local);
    return "Tavrin Rescue " + std::string(stamp, length) + ".wav";
}

void RescueAudio::writeWAV(const std::filesystem::path& file) const { WAVFileWriter::write(file, buffers, format); }

Task<RescueAudio::SaveOutcome> RescueAudio::save(WallTime date, SavePanel& panel, WorkQueue& diskQueue) const
{
    return saveCopy(*this, date, &panel, &diskQueue);
}

} // namespace TavrinMac
