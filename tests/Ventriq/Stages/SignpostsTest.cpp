/*
 * Runs the begin and end signpost helpers against a recording signposter, a null one and the
 * shared transcription one. The state returned by the begin call is handed back to the end call,
 * which clears isOpen in it when a signposter is present.
 */
#include "Ventriq/Stages/Signposts.h"

#include <gtest/gtest.h>

using Platform::Foundation::RecordingSignposter;
using Entry = Platform::Foundation::RecordingSignposter::Entry;

TEST(Signposts, anIntervalBeginsAndEndsUnderItsName)
{
    RecordingSignposter signposter;
    auto state = Ventriq::beginSignpostInterval("Decode", &signposter);
    EXPECT_TRUE(state.isOpen);
    Ventriq::endSignpostInterval("Decode", state, &signposter);
    EXPECT_FALSE(state.isOpen);
    // Ending it again is reported as a second end of the same interval.
    Ventriq::endSignpostInterval("Decode", state, &signposter);
    // Both ends carry the id kept in state, so closing a state does not erase its id.
    EXPECT_EQ(signposter.entries(),
        (std::vector<Entry> { { Entry::Kind::begin, "Decode", state.id }, { Entry::Kind::end, "Decode", state.id },
            { Entry::Kind::end, "Decode", state.id } }));
}

TEST(Signposts, withSignpostsOffNothingIsEmittedAndNothingFails)
{
    auto state = Ventriq::beginSignpostInterval("EncodeAudio", nullptr);
    Ventriq::endSignpostInterval("EncodeAudio", state, nullptr);
    // Without a signposter the end call leaves isOpen set, so the flag can't be used to tell that
    // a stage has finished.
    EXPECT_TRUE(state.isOpen);

    // The shared signposters exist once and can be used from the stages.
    EXPECT_EQ(&Ventriq::transcriptionSignposter(), &Ventriq::transcriptionSignposter());
    auto real = Ventriq::beginSignpostInterval("TranscribeAudio", &Ventriq::transcriptionSignposter());
    Ventriq::endSignpostInterval("TranscribeAudio", real, &Ventriq::transcriptionSignposter());
    EXPECT_FALSE(real.isOpen);
}
