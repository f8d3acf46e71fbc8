// VentriqEngine on the native networks: the installed variant folder, written from the tiny random-weight
// checkpoint, is loaded through the real facade and a recording is transcribed (any text, no error).
#include "Support/EngineTestDoubles.h"
#include "Support/PumpedLoop.h"
#include "Support/TemporaryFolder.h"
#include "TavrinMac/Engines/VentriqEngine.h"
#include "Support/WhisperVariantFixture.h"

#include <gtest/gtest.h>

using namespace TavrinMac;
using namespace Tavrin::Testing;

namespace {

TEST(VentriqEngineNativeNetworks, transcribesARecordingThroughTheRealFacade)
{
    Tavrin::Testing::TemporaryFolder root;
    const auto variant = root.path() / VentriqEngine::modelVariant();
    Tavrin::Testing::makeTinyRandomVariant(variant);
    const auto samples = Tavrin::Testing::dictationSamples();

    auto store = std::make_shared<FakeVentriqModelStore>();
    store->installed = variant;
    VentriqEngine engine(store);
    Tavrin::Testing::PumpedLoop loop;
    std::optional<std::string> text;
    std::exception_ptr failure;
    bool done = false;
    auto run = [&]() -> Platform::Async::Task<void> {
        try {
            co_await engine.loadInstalled();
            text = co_await engine.transcribeAudio(samples, 16000, Platform::Locale::Locale("en_US"));
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    };
    auto handle = Platform::Async::startTask(loop, run());
    // The facade's worker posts its reply into this loop: the test waits for it however long a loaded
    // machine takes, and never leaves the loop (and the worker) behind.
    loop.pumpUntilDone([&] { return done; });

    ASSERT_FALSE(failure);
    EXPECT_NE(engine.pipe(), nullptr);
    EXPECT_TRUE(text.has_value());
}

} // namespace
