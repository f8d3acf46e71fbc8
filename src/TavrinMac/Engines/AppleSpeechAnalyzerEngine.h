// AppleSpeechAnalyzerEngine.h - the streaming engine on the system's on-device speech recogniser
// (Platform::Speech: pocketsphinx on Linux).
//
// prepare() installs the speech data of a locale; transcribe() feeds the captured buffers, converted
// to the analyser's format, to one analyser and delivers cumulative results, with a paragraph break
// after a pause of 1.8 s or more when the user wants paragraphs. Trouble shows as status results;
// the streaming operation never fails. The batch operation is the interface's default (it stops).
//
// Threads: the transcription task, preparation and result handling run on the main loop; the feeding
// task (conversion and analyser input) runs on the background executor passed in, never on the main
// thread. The engine holds no state between transcriptions; each transcription owns its analyser.
#pragma once

#include "Platform/Async/MainLoop.h"
#include "Platform/Locale/Locale.h"
#include "TavrinMac/Engines/SpeechEngine.h"

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace Platform::Foundation {
class Preferences;
}

namespace Platform::Speech {
class SpeechService;
}

namespace TavrinMac {

class LiveAnalyzers;

class AppleSpeechAnalyzerEngine final : public SpeechEngine {
public:
    // `loop` is the main loop; `service` is shared with every transcription until its analyser is
    // gone; `backgroundExecutor` runs the feeding tasks (a ThreadLoop of the application's, a second
    // ManualLoop in tests) and must not be the main loop. `paragraphBreaksEnabled`
    // is asked once per transcription, on the main thread. Both loops
    // must outlive every transcription.
    AppleSpeechAnalyzerEngine(Platform::Async::MainLoop& loop, std::shared_ptr<Platform::Speech::SpeechService> service,
        Platform::Async::MainLoop& backgroundExecutor, std::function<bool()> paragraphBreaksEnabled);

    EngineID id() const override { return EngineID::appleSpeechAnalyzer; }
    EngineTranscriptionMode mode() const override { return EngineTranscriptionMode::streaming; }

    // Created empty by the engine layer; nothing reads it.
    std::set<std::string> supportedLocales;

    // Resolves `locale` and installs its speech data without status reports. Main thread; throws
    // EngineDownloadError: unsupportedLocale (with the resolved identifier) or the classified failure
    // of the installation.
    Platform::Async::Task<void> prepare(Platform::Locale::Locale locale) override;

    // Returns at once; the transcription runs as a task on the main loop and finishes the returned
    // stream when it ends. Cancelling the returned stream stops the transcription and its feeding task
    // (the analyser is still finalised). Any thread.
    TranscriptionResultStream transcribe(
        AudioBufferStream stream, Platform::Audio::AudioFormat format, Platform::Locale::Locale locale) override;

    // The supported locale with exactly `locale`'s identifier; else the first supported one of the
    // same language; else `locale` itself. Main thread.
    Platform::Async::Task<Platform::Locale::Locale> resolveSupportedLocale(Platform::Locale::Locale locale);

    // Installs the speech data of `locale` when it is not installed, calling `onDownloadStart` (may be
    // empty) just before a download. Returns whether anything was downloaded. Main thread; throws
    // EngineDownloadError: unsupportedLocale, or the classified failure of the installation.
    Platform::Async::Task<bool> ensureAssetsInstalled(
        Platform::Locale::Locale locale, std::function<void()> onDownloadStart);

    // Completes once no analyser of this engine's transcriptions is left (at once when none is). An
    // analyser finishes its final pass after the dictation is done; await this before the speech
    // service goes at shutdown. Main thread.
    Platform::Async::Task<void> analyzersReleased();

private:
    Platform::Async::MainLoop& m_loop;
    std::shared_ptr<Platform::Speech::SpeechService> m_service;
    Platform::Async::MainLoop& m_backgroundExecutor;
    std::function<bool()> m_paragraphBreaksEnabled;
    std::shared_ptr<LiveAnalyzers> m_analyzers;
};

} // namespace TavrinMac
