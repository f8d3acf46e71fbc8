#include "TavrinMac/Engines/SpeechEngine.h"

#include <gtest/gtest.h>

using namespace TavrinMac;

namespace {

class BatchOnlyEngine final : public SpeechEngine {
public:
    EngineID id() const override { return EngineID::parakeetTDT; }
    EngineTranscriptionMode mode() const override { return EngineTranscriptionMode::batch; }
    Platform::Async::Task<void> prepare(Platform::Locale::Locale) override { co_return; }
};

} // namespace

TEST(SpeechEngineDeathTest, defaultOperationsStopWithTheEngineIdentifier)
{
    BatchOnlyEngine engine;
    auto [sender, receiver] = Platform::Async::makeChannel<Platform::Audio::SharedAudioPCMBuffer>();
    EXPECT_DEATH(engine.transcribe(std::move(receiver), Platform::Audio::AudioFormat::standard(16000, 1),
                     Platform::Locale::Locale("en_US")),
        "parakeetTDT does not support streaming transcription");
    EXPECT_DEATH((void)engine.transcribeAudio({}, 16000, Platform::Locale::Locale("en_US")),
        "parakeetTDT does not support batch transcription");
}
