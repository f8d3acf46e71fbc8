/*
 * Exercises the scripted speech service on a loop that the test runs by hand. A call queues its
 * completion, and nothing arrives until runUntilIdle(), so each test decides what is pending when
 * it acts. Analyzers are driven from the side through a probe taken from the service, which emits
 * results and records the input and calls that the analyzer received.
 */
#include "Platform/Speech/Fakes/FakeSpeechService.h"

#include "Platform/Async/ManualLoop.h"

#include <gtest/gtest.h>

using namespace Platform::Speech;
using Platform::Async::ManualLoop;

namespace {

SpeechTranscriptionResult result(std::string text, bool isFinal)
{
    SpeechTranscriptionResult value;
    // The run carries no time range, as these tests compare text and finality alone.
    value.runs.push_back({ std::move(text), std::nullopt });
    value.isFinal = isFinal;
    return value;
}

} // namespace

TEST(FakeSpeechService, installationMakesTheLocaleInstalledAndEveryCallIsRecorded)
{
    ManualLoop loop;
    FakeSpeechService service(loop);
    service.setSupportedLocales({ "en_US", "en_GB" });
    service.setInstallation("en_GB", { AssetStatus::supported, true, nullptr, nullptr });

    std::vector<std::string> locales;
    std::unique_ptr<AssetInstallationRequest> request;
    service.supportedLocales([&](std::vector<std::string> list) { locales = std::move(list); });
    service.assetInstallationRequest({ "en_GB" }, [&](auto r, std::exception_ptr) { request = std::move(r); });
    EXPECT_TRUE(locales.empty()) << "completions are posted, never run inside the call";
    loop.runUntilIdle();
    EXPECT_EQ(locales, (std::vector<std::string> { "en_US", "en_GB" }));
    ASSERT_TRUE(request);
    // Two levels of answer: the optional tells whether the completion ran, and the pointer inside
    // it whether an error came with it. A null pointer means success.
    std::optional<std::exception_ptr> installed;
    request->downloadAndInstall([&](std::exception_ptr error) { installed = error; });
    loop.runUntilIdle();
    ASSERT_TRUE(installed);
    EXPECT_FALSE(*installed);
    std::optional<AssetStatus> status;
    service.assetStatus({ "en_GB" }, [&](AssetStatus value) { status = value; });
    loop.runUntilIdle();
    EXPECT_EQ(status, AssetStatus::installed);
    EXPECT_EQ(service.calls(),
        (std::vector<std::string> {
            "supportedLocales", "installationRequest en_GB", "downloadAndInstall en_GB", "assetStatus en_GB" }));
}

TEST(FakeSpeechService, finalisationDeliversScriptedResultsThenTheEndThenTheCompletion)
{
    ManualLoop loop;
    FakeSpeechService service(loop);
    service.setAnalyzerScript(
        [](FakeSpeechAnalyzer::Probe& probe) { probe.resultsOnFinalize = { result("hello", true) }; });
    auto analyzer = service.makeAnalyzer({ "en_US" });
    auto probe = service.analyzers().at(0);
    auto input = std::make_shared<AnalyzerInputSequence>();
    std::vector<std::string> events;
    analyzer->start(input,
        { [&](SpeechTranscriptionResult r) { events.push_back((r.isFinal ? "final " : "volatile ") + r.text()); },
            [&](std::exception_ptr) { events.push_back("end"); } },
        [&](std::exception_ptr) { events.push_back("started"); });
    // Runs the pending start completion before a result is emitted, which fixes "started" as the
    // first event in the log.
    loop.runUntilIdle();
    probe->emit(result("hel", false));
    input->yield({ { 1, 2, 3 } });
    analyzer->finalizeAndFinishThroughEndOfInput([&](std::exception_ptr) { events.push_back("finalized"); });
    loop.runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string> { "started", "volatile hel", "final hello", "end", "finalized" }));
    // One yield of three samples counts as one piece, not three.
    EXPECT_EQ(probe->receivedInput().size(), 1u);
    EXPECT_TRUE(probe->inputFinished());
    EXPECT_EQ(probe->finalizeCount, 1);
}

TEST(FakeSpeechService, nothingIsDeliveredAfterTheAnalyzerIsDestroyed)
{
    ManualLoop loop;
    FakeSpeechService service(loop);
    auto analyzer = service.makeAnalyzer({ "en_US" });
    // The probe is read after the analyzer has been destroyed, so it has to outlive it.
    auto probe = service.analyzers().at(0);
    int calls = 0;
    analyzer->start(std::make_shared<AnalyzerInputSequence>(),
        { [&](SpeechTranscriptionResult) { ++calls; }, [&](std::exception_ptr) { ++calls; } },
        [&](std::exception_ptr) { ++calls; });
    // The loop has not run since start(), so the start completion, this result and the end are
    // still pending when the analyzer goes. Destroying it has to silence them and cancel the input
    // it was reading.
    probe->emit(result("late", false));
    probe->endResults();
    analyzer.reset();
    loop.runUntilIdle();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(probe->destroyed);
    EXPECT_TRUE(probe->input->isCancelled());
}
