/*
 * Turns a model folder into a loaded facade and runs batch transcriptions through it. Both loading
 * paths end the same way: the store names the folder, makeConfig() describes it, the factory
 * builds the facade, and the finished facade replaces the one in m_pipe. transcribeAudio() takes
 * its own reference to that facade, brings the samples to 16 kHz, decodes them with options
 * derived from the locale and joins the result texts into one trimmed string. Until one loading
 * path has succeeded, transcribing throws modelNotLoaded.
 */
#include "TavrinMac/Engines/VentriqEngine.h"

#include "TavrinMac/Engines/EngineError.h"
#include "TavrinMac/Engines/LinearResampler.h"
#include "Ventriq/Tokenizer/Constants.h"

namespace TavrinMac {

using Platform::Async::Task;

namespace {

    constexpr int recognitionRate = 16'000;

    // Line feeds are kept, at the ends too.
    std::string trimmedOfSpacesAndTabs(const std::string& text)
    {
        const auto first = text.find_first_not_of(" \t");
        // An empty or all-blank text has to leave here: substr() throws std::out_of_range for a
        // start of npos.
        if (first == std::string::npos)
            return {};
        const auto last = text.find_last_not_of(" \t");
        // For " hi\t", first is 1 and last is 2, so two characters are kept.
        return text.substr(first, last - first + 1);
    }

} // namespace

const std::string& VentriqEngine::modelVariant()
{
    static const std::string variant = "openai_whisper-large-v3-v20240930_turbo_632MB";
    return variant;
}

const std::set<std::string>& VentriqEngine::supportedLanguageCodes()
{
    // The codes follow the vocabulary's spelling: "no" is listed and "nb" is not, so a raw Bokmal
    // locale code is not found here.
    static const std::set<std::string> codes { "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca",
        "nl", "ar", "sv", "it", "id", "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no",
        "th", "ur", "hr", "bg", "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr", "az", "sl", "kn",
        "et", "mk", "br", "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw", "gl", "mr", "pa", "si", "km", "sn",
        "yo", "so", "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi", "lo", "uz", "fo", "ht", "ps", "tk", "nn",
        "mt", "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue" };
    return codes;
}

Ventriq::VentriqConfig VentriqEngine::makeConfig(const std::filesystem::path& modelFolder)
{
    Ventriq::VentriqConfig config;
    config.model = modelVariant();
    config.downloadBase = std::nullopt;
    config.modelRepo = std::nullopt;
    config.modelToken = std::nullopt;
    config.modelEndpoint = std::nullopt;
    // Both callers pass a folder the store has already returned, which is why download can stay
    // false below.
    config.modelFolder = modelFolder.string();
    config.tokenizerFolder = std::nullopt;
    config.verbose = false;
    config.logLevel = CorvaneCore::Logging::LogLevel::info;
    config.prewarm = true;
    config.load = true;
    config.download = false;
    config.useBackgroundDownloadSession = false;
    return config;
}

Ventriq::DecodingOptions VentriqEngine::makeDecodingOptions(const Platform::Locale::Locale& locale)
{
    // The vocabulary spells some languages its own way: a Bokmal locale decodes as "no".
    std::string language = Ventriq::Constants::vocabularyLanguageCode(locale.languageCode());
    // Tested after the mapping, so an empty result of the mapping falls back to English too.
    if (language.empty())
        language = "en";
    // Designated initializers have to follow the declaration order of the members; a new option
    // goes in at its declared place.
    return Ventriq::DecodingOptions({
        .verbose = false,
        .task = Ventriq::DecodingTask::transcribe,
        .language = language,
        .temperature = 0.0f,
        .temperatureIncrementOnFallback = 0.2f,
        .temperatureFallbackCount = 5,
        .sampleLength = 224,
        .topK = 5,
        .usePrefillPrompt = true,
        .usePrefillCache = true,
        .detectLanguage = std::nullopt,
        .skipSpecialTokens = false,
        .withoutTimestamps = false,
        .wordTimestamps = false,
        .maxInitialTimestamp = std::nullopt,
        .maxWindowSeek = std::nullopt,
        .clipTimestamps = {},
        .windowClipTime = 1.0f,
        .promptTokens = std::nullopt,
        .prefixTokens = std::nullopt,
        .suppressBlank = false,
        .supressTokens = std::nullopt,
        .compressionRatioThreshold = 2.4f,
        .logProbThreshold = -1.0f,
        .firstTokenLogProbThreshold = -1.5f,
        .noSpeechThreshold = 0.6f,
        .concurrentWorkerCount = std::nullopt,
        .chunkingStrategy = std::nullopt,
    });
}

// An empty factory is replaced here, because calling an empty std::function would throw
// std::bad_function_call during loading.
VentriqEngine::VentriqEngine(std::shared_ptr<VentriqModelStore> store, FacadeFactory factory)
    : m_store(std::move(store))
    , m_factory(factory ? std::move(factory) : FacadeFactory(&Ventriq::Ventriq::create))
{
}

Task<void> VentriqEngine::downloadAndLoad(Progress progress)
{
    // Captured by value, so the callback handed to the store owns its copy of progress. An empty
    // progress is allowed.
    auto report = [progress](const std::string& phase, double fraction) {
        if (progress)
            progress(phase, fraction);
    };
    // Converting the downloaded checkpoint is already part of preparing the model for loading.
    auto downloadProgress = [report](double fraction, bool preparing) {
        // Preparing ignores the fraction and holds at 0.9; a download fraction of 0.5 is reported
        // as 0.45.
        if (preparing)
            report("load", 0.9);
        else
            report("download", 0.9 * fraction);
    };
    Task<std::filesystem::path> downloading = m_store->download(modelVariant(), std::move(downloadProgress));
    std::filesystem::path folder = co_await downloading;
    report("load", 0.9);
    Task<std::shared_ptr<Ventriq::Ventriq>> creating = m_factory(makeConfig(folder));
    std::shared_ptr<Ventriq::Ventriq> pipe = co_await creating;
    // Reached only when the factory did not throw, so a failed load leaves m_pipe as it was.
    m_pipe = std::move(pipe);
    report("load", 1.0);
}

Task<void> VentriqEngine::loadInstalled()
{
    std::optional<std::filesystem::path> folder = m_store->localFolder(modelVariant());
    // Thrown before the factory runs, so an earlier facade stays in use.
    if (!folder)
        throw EngineError::modelNotLoaded();
    Task<std::shared_ptr<Ventriq::Ventriq>> creating = m_factory(makeConfig(*folder));
    std::shared_ptr<Ventriq::Ventriq> pipe = co_await creating;
    m_pipe = std::move(pipe);
}

// Loads nothing and ignores the locale: transcribeAudio() receives one with each call and builds
// its options from it.
Task<void> VentriqEngine::prepare(Platform::Locale::Locale) { co_return; }

Task<std::string> VentriqEngine::transcribeAudio(
    std::vector<float> samples, int sampleRate, Platform::Locale::Locale locale)
{
    // Held for the whole call: deleting the model meanwhile must not pull the facade away.
    std::shared_ptr<Ventriq::Ventriq> pipe = m_pipe;
    if (!pipe)
        throw EngineError::modelNotLoaded();
    Ventriq::DecodingOptions options = makeDecodingOptions(locale);
    // Samples already at 16 kHz are passed on unchanged.
    if (sampleRate != recognitionRate)
        samples = resampleLinear(std::move(samples), sampleRate, recognitionRate);

    Task<std::vector<std::shared_ptr<Ventriq::TranscriptionResult>>> transcribing
        = pipe->transcribe(std::move(samples), std::move(options), {}, {});
    std::vector<std::shared_ptr<Ventriq::TranscriptionResult>> results = co_await transcribing;
    std::string joined;
    for (std::size_t index = 0; index < results.size(); ++index) {
        if (index > 0)
            joined += ' ';
        // A null entry adds no text; at either end it leaves just a space, which the trimming
        // below removes.
        if (results[index])
            joined += results[index]->text();
    }
    co_return trimmedOfSpacesAndTabs(joined);
}

} // namespace TavrinMac
