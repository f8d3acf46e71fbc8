// The vocabulary types and the roles that no model adopts yet: each header compiles on its own and a
// minimal adopter fills its role through the base type.
#include "AudioCommon/Protocols/ForcedAlignmentModel.h"
#include "AudioCommon/Protocols/MessageRole.h"
#include "AudioCommon/Protocols/ModelMemoryStats.h"
#include "AudioCommon/Protocols/PipelineLLM.h"
#include "AudioCommon/Protocols/PipelineTool.h"
#include "AudioCommon/Protocols/SpeechEnhancementModel.h"
#include "AudioCommon/Protocols/SpeechToSpeechModel.h"

#include <gtest/gtest.h>

using namespace AudioCommon;

namespace {

// One object fills four roles with trivial but distinguishable behaviour. Two of the bases declare
// a respond method; the parameter lists differ, so both overrides coexist here as overloads.
struct EveryUnadoptedRole : ForcedAlignmentModel, PipelineLLM, SpeechEnhancementModel, SpeechToSpeechModel {
    std::vector<AlignedWord> align(std::span<const float> audio, int rate, const std::string& text) override
    {
        // The whole text becomes one word that spans the audio. Both operands are converted to
        // float before dividing, so three samples at rate 2 would end at 1.5 rather than 1.
        return { { text, 0.0f, static_cast<float>(audio.size()) / static_cast<float>(rate) } };
    }
    // The reply is the history including the new prompt, which makes remembered state visible: "a"
    // and then "b" answers "ab".
    std::string respond(const std::string& prompt) override { return history += prompt; }
    void reset() override { history.clear(); }
    int sampleRate() const override { return 16000; }
    std::vector<float> enhance(std::span<const float> audio, int) override { return { audio.begin(), audio.end() }; }
    // Reversing the samples tells this overload's result apart from enhance, which returns them in
    // order.
    std::vector<float> respond(std::span<const float> audio, int) override { return { audio.rbegin(), audio.rend() }; }
    void resetConversation() override { reset(); }

    std::string history;
};

} // namespace

TEST(ModelMemoryStats, holdsTheWeightsThenTheWorkingMemory)
{
    // Aggregate initialisation follows declaration order, so swapping the two members would break
    // this.
    ModelMemoryStats stats { 1024, 64 };
    EXPECT_EQ(stats.weightMemory, 1024);
    EXPECT_EQ(stats.activeMemory, 64);
    EXPECT_EQ(ModelMemoryStats {}.weightMemory + ModelMemoryStats {}.activeMemory, 0);
}

TEST(UnadoptedRoles, aModelFillsEachThroughItsRole)
{
    EveryUnadoptedRole model;
    const std::vector<float> audio { 0.25f, -0.5f };

    ForcedAlignmentModel& aligner = model;
    const std::vector<AlignedWord> words = aligner.align(audio, 2, "hello");
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].text, "hello");
    EXPECT_FLOAT_EQ(words[0].endTime, 1.0f);

    PipelineLLM& llm = model;
    llm.respond("a");
    EXPECT_EQ(llm.respond("b"), "ab");
    llm.reset();
    // Without a working reset this would answer "abc".
    EXPECT_EQ(llm.respond("c"), "c");

    SpeechEnhancementModel& enhancer = model;
    EXPECT_EQ(enhancer.sampleRate(), 16000);
    EXPECT_EQ(enhancer.enhance(audio, 16000), audio);

    SpeechToSpeechModel& talker = model;
    EXPECT_EQ(talker.respond(audio, 16000), (std::vector<float> { -0.5f, 0.25f }));
    talker.resetConversation();
    // The history still held "c" from the text role, so finding it empty shows that
    // resetConversation reached the shared state.
    EXPECT_TRUE(model.history.empty());
}

TEST(MessageRole, rawValuesZeroToThreeNameTheRoles)
{
    EXPECT_EQ(messageRole(0), MessageRole::system);
    EXPECT_EQ(messageRole(3), MessageRole::tool);
    // Values just outside the range on either side give an empty optional instead of being cast to
    // a role.
    EXPECT_EQ(messageRole(4), std::nullopt);
    EXPECT_EQ(messageRole(-1), std::nullopt);
}

TEST(PipelineTool, keepsWhatItIsBuiltWith)
{
    PipelineTool tool("clock", "tells the time", 5, [](const std::string& input) { return "It is " + input; });
    EXPECT_EQ(tool.name, "clock");
    EXPECT_EQ(tool.cooldown, 5);
    // The handler is stored as a callable and runs only when invoked, here with the input "noon".
    EXPECT_EQ(tool.handler("noon"), "It is noon");
}
