#include "TavrinMac/Engines/AppleSpeechAnalyzerEngine.h"

#include "Platform/Async/OneShot.h"
#include "Platform/Async/Settled.h"
#include "Platform/Foundation/Invariant.h"
#include "Platform/Foundation/Localized.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/Preferences.h"
#include "Platform/Speech/SpeechService.h"
#include "TavrinMac/Engines/AnalyzerInputConverter.h"
#include "TavrinMac/Engines/AnalyzerResultAssembler.h"
#include "TavrinMac/Engines/LiveAnalyzers.h"
#include "TavrinMac/Engines/EngineDownloadError.h"
#include "TavrinMac/Engines/Log.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace TavrinMac {

using Platform::Async::ChannelSender;
using Platform::Async::ChannelTermination;
using Platform::Async::MainLoop;
using Platform::Async::OneShot;
using Platform::Async::Task;
using Platform::Async::TaskHandle;
using Platform::Audio::AudioFormat;
using Platform::Locale::Locale;
using Platform::Speech::AnalyzerAudioFormat;
using Platform::Speech::AnalyzerInputSequence;
using Platform::Speech::AssetInstallationRequest;
using Platform::Speech::AssetStatus;
using Platform::Speech::SpeechAnalyzer;
using Platform::Speech::SpeechService;
using Platform::Speech::SpeechTranscriptionResult;
using Platform::Speech::TranscriberOptions;
using Platform::Speech::TranscriberResultHandlers;

namespace {

    TranscriptionResult status(std::string text) { return { std::move(text), false, true }; }

    std::string downloadingText(const Locale& locale)
    {
        std::string name = locale.displayName(Locale::interface());
        if (name.empty())
            name = locale.identifier();
        return Platform::Foundation::localized("Downloading speech data for %@…", { name });
    }

    // The service's callbacks as awaitables. Completions arrive on the main loop.

    Task<std::vector<std::string>> supportedIdentifiers(std::shared_ptr<SpeechService> service)
    {
        OneShot<std::vector<std::string>> listed;
        service->supportedLocales([listed](std::vector<std::string> locales) { listed.complete(std::move(locales)); });
        std::vector<std::string> locales = co_await listed;
        co_return locales;
    }

    Task<AssetStatus> assetStatusOf(std::shared_ptr<SpeechService> service, TranscriberOptions options)
    {
        OneShot<AssetStatus> answered;
        service->assetStatus(options, [answered](AssetStatus status) { answered.complete(status); });
        const AssetStatus status = co_await answered;
        co_return status;
    }

    Task<std::shared_ptr<AssetInstallationRequest>> installationRequest(
        std::shared_ptr<SpeechService> service, TranscriberOptions options)
    {
        OneShot<std::shared_ptr<AssetInstallationRequest>> answered;
        service->assetInstallationRequest(
            options, [answered](std::unique_ptr<AssetInstallationRequest> request, std::exception_ptr error) {
                if (error)
                    answered.fail(error);
                else
                    answered.complete(std::shared_ptr<AssetInstallationRequest>(std::move(request)));
            });
        std::shared_ptr<AssetInstallationRequest> request = co_await answered;
        co_return request;
    }

    // The request stays alive in this frame until its completion has run.
    Task<void> downloadAndInstall(std::shared_ptr<AssetInstallationRequest> request)
    {
        OneShot<bool> installed;
        request->downloadAndInstall([installed](std::exception_ptr error) {
            if (error)
                installed.fail(error);
            else
                installed.complete(true);
        });
        co_await installed;
    }

    Task<std::optional<AnalyzerAudioFormat>> bestAudioFormat(std::shared_ptr<SpeechAnalyzer> analyzer)
    {
        OneShot<std::optional<AnalyzerAudioFormat>> answered;
        analyzer->bestAvailableAudioFormat(
            [answered](std::optional<AnalyzerAudioFormat> format) { answered.complete(format); });
        const std::optional<AnalyzerAudioFormat> format = co_await answered;
        co_return format;
    }

    Task<void> startAnalyzer(std::shared_ptr<SpeechAnalyzer> analyzer, std::shared_ptr<AnalyzerInputSequence> input,
        TranscriberResultHandlers handlers)
    {
        OneShot<bool> started;
        analyzer->start(std::move(input), std::move(handlers), [started](std::exception_ptr error) {
            if (error)
                started.fail(error);
            else
                started.complete(true);
        });
        co_await started;
    }

    Task<Locale> resolveLocale(std::shared_ptr<SpeechService> service, Locale locale)
    {
        auto listing = supportedIdentifiers(service);
        const std::vector<std::string> supported = co_await listing;
        if (std::find(supported.begin(), supported.end(), locale.identifier()) != supported.end())
            co_return locale;
        const std::string language = locale.languageCode();
        if (!language.empty()) {
            for (const std::string& identifier : supported) {
                Locale candidate(identifier);
                if (candidate.languageCode() == language)
                    co_return candidate;
            }
        }
        co_return locale;
    }

    // Asks for the locale's installation request and runs it; false when nothing needs installing.
    Task<bool> requestAndInstall(
        std::shared_ptr<SpeechService> service, TranscriberOptions options, std::function<void()> onDownloadStart)
    {
        auto requesting = installationRequest(service, options);
        std::shared_ptr<AssetInstallationRequest> request = co_await requesting;
        if (!request)
            co_return false;
        if (onDownloadStart)
            onDownloadStart();
        auto installing = downloadAndInstall(std::move(request));
        co_await installing;
        co_return true;
    }

    Task<bool> installAssets(
        std::shared_ptr<SpeechService> service, Locale locale, std::function<void()> onDownloadStart)
    {
        auto listing = supportedIdentifiers(service);
        const std::vector<std::string> supported = co_await listing;
        if (std::find(supported.begin(), supported.end(), locale.identifier()) == supported.end())
            throw EngineDownloadError::unsupportedLocale(locale.identifier());

        // The progressive preset as such: no time ranges needed to ask for the data.
        const TranscriberOptions options { locale.identifier(), true, false };
        auto asking = assetStatusOf(service, options);
        const AssetStatus status = co_await asking;
        switch (status) {
        case AssetStatus::unsupported:
            throw EngineDownloadError::unsupportedLocale(locale.identifier());
        case AssetStatus::supported:
        case AssetStatus::downloading:
            break;
        case AssetStatus::installed:
            co_return false;
        }

        auto installing = requestAndInstall(service, options, std::move(onDownloadStart));
        auto installed = co_await Platform::Async::settled(std::move(installing));
        if (!installed)
            throw EngineDownloadError::classifying(installed.error());
        co_return installed.value();
    }

    Task<void> prepareLocale(std::shared_ptr<SpeechService> service, Locale locale)
    {
        auto resolving = resolveLocale(service, std::move(locale));
        const Locale resolved = co_await resolving;
        auto installing = installAssets(service, resolved, nullptr);
        co_await installing;
    }

    // Discards captured buffers until capture ends, so that a status line stays up until then.
    Task<void> drain(AudioBufferStream input)
    {
        for (;;) {
            auto buffer = co_await Platform::Async::next(input);
            if (!buffer)
                break;
        }
    }

    // The feeding task, on the background executor: converts each captured buffer into the analyser's
    // format and queues it; at the end of capture (or when cancelled) finishes the input and finalises the
    // analyser. The analyser belongs to the main thread, so this task's reference is released there.
    Task<void> feedAnalyzer(AudioBufferStream captured, AudioFormat capturedFormat, AnalyzerAudioFormat analyzerFormat,
        std::shared_ptr<AnalyzerInputSequence> input, std::shared_ptr<SpeechAnalyzer> analyzer, MainLoop* mainLoop)
    {
        {
            AudioBufferStream stream = std::move(captured); // dropped (so cancelled) as soon as feeding stops
            AnalyzerInputConverter converter(capturedFormat, analyzerFormat);
            for (;;) {
                auto buffer = co_await Platform::Async::next(stream);
                if (!buffer)
                    break;
                TaskHandle self = co_await Platform::Async::currentTask();
                if (self.isCancelled())
                    break;
                if (!*buffer)
                    continue;
                if (auto piece = converter.convert(**buffer))
                    input->yield(std::move(*piece));
            }
        }
        input->finish();
        OneShot<bool> finalized;
        // A failed finalisation changes nothing here: the results end either way.
        analyzer->finalizeAndFinishThroughEndOfInput([finalized](std::exception_ptr) { finalized.complete(true); });
        co_await finalized;
        mainLoop->post([analyzer = std::move(analyzer)] {});
    }

    struct TranscriptionContext {
        MainLoop* loop = nullptr;
        MainLoop* backgroundExecutor = nullptr;
        std::shared_ptr<SpeechService> service;
        std::function<bool()> paragraphBreaksEnabled;
        std::shared_ptr<LiveAnalyzers> analyzers;
    };

    // One transcription, on the main loop, from locale resolution to the end of the results.
    Task<void> transcription(TranscriptionContext context, ChannelSender<TranscriptionResult> results,
        AudioBufferStream input, AudioFormat capturedFormat, Locale requested)
    {
        auto resolving = resolveLocale(context.service, std::move(requested));
        const Locale locale = co_await resolving;

        std::optional<std::string> failure;
        std::function<void()> onDownloadStart = [results, locale] { results.yield(status(downloadingText(locale))); };
        auto installing = installAssets(context.service, locale, std::move(onDownloadStart));
        auto installed = co_await Platform::Async::settled(std::move(installing));
        if (const auto* error = installed.errorAs<EngineDownloadError>())
            failure = error->description();
        else if (const auto* other = installed.errorAs<std::exception>())
            failure = other->what();
        else if (!installed)
            failure = EngineDownloadError::classifying(installed.error()).description();
        else if (installed.value())
            results.yield(TranscriptionResult {}); // clears the download line

        std::shared_ptr<SpeechAnalyzer> analyzer;
        std::optional<AnalyzerAudioFormat> analyzerFormat;
        if (!failure) {
            analyzer = context.analyzers->adopt(
                context.service->makeAnalyzer(TranscriberOptions { locale.identifier(), true, true }));
            auto asking = bestAudioFormat(analyzer);
            analyzerFormat = co_await asking;
            if (!analyzerFormat)
                failure = Platform::Foundation::localized(
                    "Speech recognition is being set up. Please try again in a moment.");
        }

        auto analyzerInput = std::make_shared<AnalyzerInputSequence>();
        auto bridge = Platform::Async::makeChannel<SpeechTranscriptionResult>();
        if (!failure) {
            ChannelSender<SpeechTranscriptionResult> onResult = bridge.sender;
            TranscriberResultHandlers handlers {
                [onResult](SpeechTranscriptionResult result) { onResult.yield(std::move(result)); },
                [onEnd = std::move(bridge.sender)](std::exception_ptr error) {
                    if (error)
                        EnginesLog::speechEngine().warning("speech recognition stopped with a failure");
                    onEnd.finish();
                },
            };
            auto starting = startAnalyzer(analyzer, analyzerInput, std::move(handlers));
            auto started = co_await Platform::Async::settled(std::move(starting));
            if (!started)
                failure = EngineDownloadError::classifying(started.error()).description();
        }

        if (failure) {
            results.yield(status(*failure));
            auto draining = drain(std::move(input));
            co_await draining;
            results.finish();
            co_return;
        }

        TaskHandle feeding = Platform::Async::startTask(*context.backgroundExecutor,
            feedAnalyzer(std::move(input), capturedFormat, *analyzerFormat, analyzerInput, analyzer, context.loop));

        AnalyzerResultAssembler assembler(context.paragraphBreaksEnabled ? context.paragraphBreaksEnabled() : true);
        for (;;) {
            auto result = co_await Platform::Async::next(bridge.receiver);
            if (!result)
                break;
            TaskHandle self = co_await Platform::Async::currentTask();
            if (self.isCancelled())
                break;
            results.yield(assembler.assemble(*result));
        }
        feeding.cancel();
        results.finish();
    }

} // namespace

AppleSpeechAnalyzerEngine::AppleSpeechAnalyzerEngine(MainLoop& loop, std::shared_ptr<SpeechService> service,
    MainLoop& backgroundExecutor, std::function<bool()> paragraphBreaksEnabled)
    : m_loop(loop)
    , m_service(std::move(service))
    , m_backgroundExecutor(backgroundExecutor)
    , m_paragraphBreaksEnabled(std::move(paragraphBreaksEnabled))
    , m_analyzers(LiveAnalyzers::create())
{
    TAVRIN_INVARIANT(m_service != nullptr, "AppleSpeechAnalyzerEngine: no speech service");
    TAVRIN_INVARIANT(
        &m_backgroundExecutor != &m_loop, "AppleSpeechAnalyzerEngine: feeding must not run on the main loop");
}

Task<void> AppleSpeechAnalyzerEngine::prepare(Locale locale) { return prepareLocale(m_service, std::move(locale)); }

Task<void> AppleSpeechAnalyzerEngine::analyzersReleased() { return m_analyzers->allReleased(); }

TranscriptionResultStream AppleSpeechAnalyzerEngine::transcribe(
    AudioBufferStream stream, AudioFormat format, Locale locale)
{
    auto ends = Platform::Async::makeChannel<TranscriptionResult>();
    const ChannelSender<TranscriptionResult> results = ends.sender;
    TranscriptionContext context { &m_loop, &m_backgroundExecutor, m_service, m_paragraphBreaksEnabled, m_analyzers };
    const TaskHandle task = Platform::Async::startTask(m_loop,
        transcription(std::move(context), std::move(ends.sender), std::move(stream), format, std::move(locale)));
    results.setOnTermination([task](ChannelTermination termination) {
        if (termination == ChannelTermination::cancelled)
            task.cancel();
    });
    return std::move(ends.receiver);
}

Task<Locale> AppleSpeechAnalyzerEngine::resolveSupportedLocale(Locale locale)
{
    return resolveLocale(m_service, std::move(locale));
}

Task<bool> AppleSpeechAnalyzerEngine::ensureAssetsInstalled(Locale locale, std::function<void()> onDownloadStart)
{
    return installAssets(m_service, std::move(locale), std::move(onDownloadStart));
}

} // namespace TavrinMac
