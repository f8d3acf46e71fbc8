// VentriqEngine.h - the Whisper engine behind SpeechEngine, as a batch engine.
//
// Uses one model variant kept in the application's model folder. It becomes usable by downloading
// and loading that variant, or by loading an installed one; both build the same configuration with
// the model folder set and the engine's own download off. A batch call decodes in the dictation
// language and joins the texts of all results with spaces. Main thread, except the progress
// callback (any thread).
#pragma once

#include "Platform/Async/MainLoop.h"
#include "TavrinMac/Engines/SpeechEngine.h"
#include "TavrinMac/Engines/VentriqModelStore.h"
#include "Ventriq/Results/DecodingOptions.h"
#include "Ventriq/Ventriq.h"
#include "Ventriq/VentriqConfig.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace TavrinMac {

class VentriqEngine final : public SpeechEngine {
public:
    // Creates the facade from a configuration (Ventriq::Ventriq::create).
    using FacadeFactory
        = std::function<Platform::Async::Task<std::shared_ptr<Ventriq::Ventriq>>(Ventriq::VentriqConfig)>;
    // A phase word ("download" or "load") and a fraction from 0 to 1; any thread.
    using Progress = std::function<void(const std::string& phase, double fraction)>;

    // The one variant this build installs.
    static const std::string& modelVariant();
    // The 100 language codes of the engine.
    static const std::set<std::string>& supportedLanguageCodes();
    // The configuration both loading paths build for the variant folder `modelFolder`.
    static Ventriq::VentriqConfig makeConfig(const std::filesystem::path& modelFolder);
    // The options of every batch call: the locale's language code, or "en" when it has none.
    static Ventriq::DecodingOptions makeDecodingOptions(const Platform::Locale::Locale& locale);

    // `store` is shared with the engine manager; `factory` defaults to Ventriq::Ventriq::create.
    explicit VentriqEngine(std::shared_ptr<VentriqModelStore> store, FacadeFactory factory = {});

    EngineID id() const override { return EngineID::ventriq; }
    EngineTranscriptionMode mode() const override { return EngineTranscriptionMode::batch; }

    // The loaded facade, or null.
    const std::shared_ptr<Ventriq::Ventriq>& pipe() const { return m_pipe; }
    // Drops the facade (model deletion); later calls fail with modelNotLoaded.
    void releasePipeline() { m_pipe = nullptr; }

    // Downloads the variant, reporting ("download", 0.9 x f), then ("load", 0.9); creates the facade,
    // stores it and reports ("load", 1.0). Throws the download's or the facade's failure unchanged;
    // the earlier facade stays then.
    Platform::Async::Task<void> downloadAndLoad(Progress progress);
    // Creates the facade from the installed variant, without reports. Throws EngineError
    // modelNotLoaded when the variant's folder is missing, or the facade's failure.
    Platform::Async::Task<void> loadInstalled();

    Platform::Async::Task<void> prepare(Platform::Locale::Locale locale) override;

    // The joined text of all results, trimmed of spaces and tabs; may be empty. Throws EngineError
    // modelNotLoaded without a facade, or the facade's failure unchanged.
    Platform::Async::Task<std::string> transcribeAudio(
        std::vector<float> samples, int sampleRate, Platform::Locale::Locale locale) override;

private:
    std::shared_ptr<VentriqModelStore> m_store;
    FacadeFactory m_factory;
    std::shared_ptr<Ventriq::Ventriq> m_pipe;
};

} // namespace TavrinMac
