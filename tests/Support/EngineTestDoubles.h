// EngineTestDoubles.h - stand-in recognisers, Whisper facades, model stores and an engine factory.
//
// Everything here runs on the test thread: ManualWorkQueue runs recognition when the test says so,
// and the fakes record what they were asked.
#pragma once

#include "ParakeetASR/ParakeetASRModel.h"
#include "Platform/Async/CancellationError.h"
#include "Platform/Async/ManualLoop.h"
#include "Platform/Async/ManualWorkQueue.h"
#include "Platform/Async/OneShot.h"
#include "TavrinMac/Engines/EngineFactory.h"
#include "TavrinMac/Engines/VentriqModelStore.h"
#include "Ventriq/Ventriq.h"

#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Tavrin::Testing {

// A recogniser that answers each window from a script and records the windows it saw.
class FakeParakeetModel final : public ParakeetASR::ParakeetASRModel {
public:
    struct Call {
        std::vector<float> audio;
        int sampleRate = 0;
    };

    // Answers in order; when the script runs out, windows give "".
    std::deque<std::function<std::string()>> script;
    // Runs inside each call before the answer (lets a test move virtual time mid-recognition).
    std::function<void(std::size_t callIndex)> duringCall;
    std::vector<Call> calls;
    int active = 0;
    int mostActiveAtOnce = 0;

    std::string transcribe(std::span<const float> audio, int sampleRate) override
    {
        ++active;
        mostActiveAtOnce = std::max(mostActiveAtOnce, active);
        calls.push_back({ std::vector<float>(audio.begin(), audio.end()), sampleRate });
        struct Leave {
            int& active;
            ~Leave() { --active; }
        } leave { active };
        if (duringCall)
            duringCall(calls.size() - 1);
        if (script.empty())
            return {};
        auto answer = std::move(script.front());
        script.pop_front();
        return answer();
    }

    void answer(std::vector<std::string> texts)
    {
        for (std::string& text : texts)
            script.push_back([text] { return text; });
    }
};

// A loader for ParakeetTDTEngine: reports the scripted fractions (from a worker thread, as the real
// download does), optionally waits for `gate`, then returns the model or fails.
struct ScriptedParakeetLoader {
    std::shared_ptr<FakeParakeetModel> model = std::make_shared<FakeParakeetModel>();
    std::vector<double> fractions;
    std::exception_ptr failure;
    std::optional<Platform::Async::OneShot<bool>> gate;
    std::vector<std::string> requestedRepositories;
    // The last progress handler given, so a test can send late reports.
    ParakeetASR::ParakeetASRModel::ProgressHandler lastProgress;

    TavrinMac::ParakeetTDTEngine::ModelLoader loader()
    {
        return [this](std::string modelId, ParakeetASR::ParakeetASRModel::ProgressHandler progress)
                   -> Platform::Async::Task<std::shared_ptr<ParakeetASR::ParakeetASRModel>> {
            requestedRepositories.push_back(modelId);
            lastProgress = progress;
            std::thread reporter([progress, fractions = fractions] {
                for (double fraction : fractions)
                    progress(fraction, "status");
            });
            reporter.join();
            if (gate) {
                Platform::Async::OneShot<bool> waiting = *gate;
                co_await waiting;
            }
            if (failure)
                std::rethrow_exception(failure);
            co_return model;
        };
    }
};

// A Whisper facade that returns scripted result texts and records its calls.
class FakeVentriqFacade final : public Ventriq::Ventriq {
public:
    std::vector<std::string> texts;
    std::exception_ptr failure;
    std::vector<std::vector<float>> audio;
    std::vector<std::optional<::Ventriq::DecodingOptions>> options;
    int callbacksGiven = 0;

    Platform::Async::Task<std::vector<std::shared_ptr<::Ventriq::TranscriptionResult>>> transcribe(
        std::vector<float> audioArray, std::optional<::Ventriq::DecodingOptions> decodingOptions,
        TranscriptionCallback callback, SegmentDiscoveryCallback segmentCallback) override
    {
        audio.push_back(std::move(audioArray));
        options.push_back(std::move(decodingOptions));
        callbacksGiven += (callback ? 1 : 0) + (segmentCallback ? 1 : 0);
        if (failure)
            std::rethrow_exception(failure);
        std::vector<std::shared_ptr<::Ventriq::TranscriptionResult>> results;
        for (const std::string& text : texts)
            results.push_back(std::make_shared<::Ventriq::TranscriptionResult>(text));
        co_return results;
    }
};

// Creates FakeVentriqFacades (or fails) and keeps the configurations it was given.
struct ScriptedVentriqFactory {
    std::shared_ptr<FakeVentriqFacade> facade = std::make_shared<FakeVentriqFacade>();
    std::exception_ptr failure;
    std::vector<Ventriq::VentriqConfig> configs;

    TavrinMac::VentriqEngine::FacadeFactory factory()
    {
        return [this](Ventriq::VentriqConfig config) -> Platform::Async::Task<std::shared_ptr<Ventriq::Ventriq>> {
            configs.push_back(config);
            if (failure)
                std::rethrow_exception(failure);
            co_return facade;
        };
    }
};

// A model store with scripted download fractions, an optional installed folder and a deletion log.
class FakeVentriqModelStore final : public TavrinMac::VentriqModelStore {
public:
    std::vector<double> fractions;
    // Reported after the fractions, as a store converting what it fetched does.
    bool reportsPreparing = false;
    std::exception_ptr downloadFailure;
    std::optional<std::filesystem::path> installed;
    std::vector<std::string> deleted;
    // When set, the download waits for it (so a test can hold a download open).
    std::optional<Platform::Async::OneShot<bool>> gate;

    Platform::Async::Task<std::filesystem::path> download(std::string variant, Progress progress) override
    {
        for (double fraction : fractions)
            progress(fraction, false);
        if (reportsPreparing)
            progress(1.0, true);
        if (gate) {
            Platform::Async::OneShot<bool> waiting = *gate;
            co_await waiting;
        }
        if (downloadFailure)
            std::rethrow_exception(downloadFailure);
        installed = std::filesystem::path("/models") / variant;
        co_return *installed;
    }
    std::optional<std::filesystem::path> localFolder(const std::string&) const override { return installed; }
    void deleteModel(const std::string& variant) override
    {
        deleted.push_back(variant);
        installed.reset();
    }
};

// A minimal streaming engine standing in for the system engine.
class FakeSystemEngine final : public TavrinMac::SpeechEngine {
public:
    TavrinMac::EngineID id() const override { return TavrinMac::EngineID::appleSpeechAnalyzer; }
    TavrinMac::EngineTranscriptionMode mode() const override { return TavrinMac::EngineTranscriptionMode::streaming; }
    Platform::Async::Task<void> prepare(Platform::Locale::Locale) override { co_return; }
};

// Builds the real adapters over the scripted recogniser, facade and store; counts what it made.
class TestEngineFactory final : public TavrinMac::EngineFactory {
public:
    TestEngineFactory(Platform::Async::MainLoop& loop, Platform::Async::WorkQueue& queue,
        std::shared_ptr<FakeVentriqModelStore> store)
        : m_loop(loop)
        , m_queue(queue)
        , store(std::move(store))
    {
    }

    std::shared_ptr<TavrinMac::SpeechEngine> makeAppleSpeechAnalyzerEngine() override
    {
        ++systemEnginesMade;
        return std::make_shared<FakeSystemEngine>();
    }
    std::shared_ptr<TavrinMac::VentriqEngine> makeVentriqEngine() override
    {
        ++ventriqEnginesMade;
        return std::make_shared<TavrinMac::VentriqEngine>(store, ventriq.factory());
    }
    std::shared_ptr<TavrinMac::ParakeetTDTEngine> makeParakeetTDTEngine() override
    {
        ++parakeetEnginesMade;
        return std::make_shared<TavrinMac::ParakeetTDTEngine>(
            m_loop, m_queue, parakeetLoader ? parakeetLoader : parakeet.loader());
    }

    Platform::Async::MainLoop& m_loop;
    Platform::Async::WorkQueue& m_queue;
    std::shared_ptr<FakeVentriqModelStore> store;
    ScriptedVentriqFactory ventriq;
    ScriptedParakeetLoader parakeet;
    // When set, Parakeet engines load their recogniser through this instead of `parakeet`.
    TavrinMac::ParakeetTDTEngine::ModelLoader parakeetLoader;
    int systemEnginesMade = 0;
    int ventriqEnginesMade = 0;
    int parakeetEnginesMade = 0;
};

// Runs the loop and the work queue until neither has anything left to do now.
inline void settle(Platform::Async::ManualLoop& loop, Platform::Async::ManualWorkQueue& queue)
{
    for (;;) {
        std::size_t ran = loop.runUntilIdle();
        ran += queue.runAll();
        if (ran == 0)
            return;
    }
}

} // namespace Tavrin::Testing
