// ParakeetTDTEngine.h - the Parakeet-TDT recogniser behind SpeechEngine, as a batch engine.
//
// The engine manager creates one instance and loads it; the session sends it finished audio. Audio
// is cut into windows of 79,840 samples (4.99 s at 16 kHz, the last one padded with zeros), which
// are recognised one after another on the recognition queue; their texts are joined with spaces.
// A call is limited to max(30, 15 x windows) seconds on the loop's clock.
//
// One recogniser never runs two calls at once: a call that starts while an earlier one still runs
// (for example one that lost to its time limit and is finishing in the background) waits for it,
// within its own time limit. Main thread, except the progress callback (any thread).
#pragma once

#include "ParakeetASR/ParakeetASRModel.h"
#include "Platform/Async/MainLoop.h"
#include "Platform/Async/WorkQueue.h"
#include "TavrinMac/Engines/SpeechEngine.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace TavrinMac {

class ParakeetTDTEngine final : public SpeechEngine {
public:
    // Fetches and loads the recogniser of a model-hub repository (ParakeetASRModel::fromPretrained).
    using ModelLoader = std::function<Platform::Async::Task<std::shared_ptr<ParakeetASR::ParakeetASRModel>>(
        std::string modelId, ParakeetASR::ParakeetASRModel::ProgressHandler progressHandler)>;
    // A phase word ("download" or "load") and a fraction from 0 to 1; any thread.
    using Progress = std::function<void(const std::string& phase, double fraction)>;

    static constexpr std::size_t windowLength = 79'840;
    static constexpr double downloadLoadBoundary = 0.7;
    // The model-hub repository of the recogniser (8-bit weights, 5-second windows).
    static const std::string& modelRepository();
    // The 25 language codes the recogniser handles.
    static const std::set<std::string>& supportedLanguageCodes();
    // How many windows `sampleCount` samples make, and the time limit of a call with that many.
    static std::size_t windowCount(std::size_t sampleCount);
    static Platform::Async::Duration timeLimit(std::size_t windowCount);

    // Recognition runs on `recognitionQueue` (user-initiated priority); both must outlive the engine
    // and every call's work. `loader` defaults to ParakeetASRModel::fromPretrained on the recognition queue.
    ParakeetTDTEngine(
        Platform::Async::MainLoop& loop, Platform::Async::WorkQueue& recognitionQueue, ModelLoader loader = {});
    ~ParakeetTDTEngine() override;

    EngineID id() const override { return EngineID::parakeetTDT; }
    EngineTranscriptionMode mode() const override { return EngineTranscriptionMode::batch; }

    // The loaded recogniser, or null.
    const std::shared_ptr<ParakeetASR::ParakeetASRModel>& model() const { return m_model; }
    // Drops the recogniser (model deletion); later calls fail with modelNotLoaded. Running calls keep
    // theirs until they end.
    void releaseModel() { m_model = nullptr; }

    // Fetches and loads the model, reporting ("download", f) below 0.7 and ("load", f) from 0.7 on,
    // then warms it up with one window of silence (its outcome ignored) and stores it. Throws the
    // loader's failure; the earlier model stays then.
    Platform::Async::Task<void> load(Progress progress);

    Platform::Async::Task<void> prepare(Platform::Locale::Locale locale) override;

    // The text of `samples` (the locale is not used; the recogniser finds the language itself).
    // Throws EngineError: modelNotLoaded without a model, transcriptionFailed for no samples or no
    // text, transcriptionTimeout past the time limit; or the recogniser's own failure unchanged.
    Platform::Async::Task<std::string> transcribeAudio(
        std::vector<float> samples, int sampleRate, Platform::Locale::Locale locale) override;

private:
    class SerialGate;

    Platform::Async::MainLoop& m_loop;
    Platform::Async::WorkQueue& m_queue;
    ModelLoader m_loader;
    std::shared_ptr<ParakeetASR::ParakeetASRModel> m_model;
    std::shared_ptr<SerialGate> m_gate;
};

} // namespace TavrinMac
