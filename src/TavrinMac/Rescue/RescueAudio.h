// RescueAudio.h - the recording of a failed dictation, kept so that the user can save it as a WAV file.
//
// A value: copies share the buffers, which nothing modifies after they were kept. save() runs on the
// main thread and writes on a work queue; writeWAV() blocks on the disk and may run on any thread.
#pragma once

#include "Platform/Async/Clocks.h"
#include "Platform/Async/Task.h"
#include "Platform/Audio/AudioFormat.h"
#include "Platform/Audio/AudioPCMBuffer.h"

#include <filesystem>
#include <string>
#include <vector>

namespace Platform::Async {
class WorkQueue;
}

namespace TavrinMac {

class SavePanel;

struct RescueAudio {
    // The kept part of the recording, in capture order.
    std::vector<Platform::Audio::SharedAudioPCMBuffer> buffers;
    // The format of the buffers, and of the saved file.
    Platform::Audio::AudioFormat format;

    struct SaveOutcome {
        enum class Kind { saved, cancelled, failed };
        Kind kind;
        // saved: where the file is now.
        std::filesystem::path file;
        // failed: the writing error's description, for "Couldn't save audio: ".
        std::string errorDescription;
    };

    // "Tavrin Rescue yyyy-MM-dd HHmm.wav" in the local time zone, e.g. "Tavrin Rescue 2025-03-14 0930.wav".
    static std::string defaultFileName(Platform::Async::WallTime date);

    // Writes every buffer, in order, as one WAV file with the sample type, rate and channel count of
    // `format`. Blocks on the disk; any thread. Throws AudioFileWriteError (see WAVFileWriter); on
    // failure nothing is left at `file` that was not there before.
    void writeWAV(const std::filesystem::path& file) const;

    // Offers the recording in `panel` under defaultFileName(date) as a WAV file, then writes it on
    // `diskQueue`. Outcome: saved, cancelled (panel dismissed; nothing written), or failed with the
    // error's description. Works on a copy, so clearing the rescue audio meanwhile is harmless; `panel`
    // and `diskQueue` must outlive the task. Main thread; throws only CancellationError.
    Platform::Async::Task<SaveOutcome> save(
        Platform::Async::WallTime date, SavePanel& panel, Platform::Async::WorkQueue& diskQueue) const;
};

} // namespace TavrinMac
