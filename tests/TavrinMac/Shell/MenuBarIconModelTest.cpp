#include "TavrinMac/Shell/MenuBarIconModel.h"

#include "Platform/Async/ManualLoop.h"

#include <gtest/gtest.h>

#include <vector>

using namespace TavrinMac;
using PasteResult = AutoPasteService::PasteResult;

namespace {

struct IconRig {
    Platform::Async::ManualLoop loop;
    std::shared_ptr<MenuBarIconModel> icon = MenuBarIconModel::create(loop);
    std::vector<std::string> seen;
    IconRig()
    {
        icon->setOnChange([this] { seen.push_back(icon->symbolName()); });
    }
    // Pending reverts run out before the loop goes.
    ~IconRig() { loop.advance(2.0); }
};

} // namespace

TEST(MenuBarIconModel, symbolFollowsTheStateAndThePasteOutcome)
{
    struct Case {
        RecordingState state;
        std::optional<PasteResult> paste;
        const char* symbol;
    };
    const std::vector<Case> cases {
        { RecordingState::idle(), PasteResult::success, "waveform" },
        { RecordingState::recording(), std::nullopt, "waveform.circle.fill" },
        { RecordingState::processing(), PasteResult::success, "ellipsis.circle" },
        { RecordingState::done("t"), PasteResult::success, "checkmark.circle.fill" },
        { RecordingState::done("t"), PasteResult::pastedIntoFocusedApplication, "checkmark.circle.fill" },
        { RecordingState::done("t"), PasteResult::accessibilityNotGranted, "waveform" },
        { RecordingState::done("t"), PasteResult::secureInputActive, "waveform" },
        { RecordingState::done("t"), PasteResult::targetAppNotActivatable, "waveform" },
        { RecordingState::done("t"), std::nullopt, "waveform" },
        { RecordingState::error(RecordingError::noAudioInput()), PasteResult::success, "exclamationmark.triangle" },
        { RecordingState::error(RecordingError::captureFailed("x")), std::nullopt, "exclamationmark.triangle" },
    };
    for (const Case& c : cases) {
        IconRig rig;
        rig.icon->update(RecordingState::recording(), std::nullopt);
        rig.icon->update(c.state, c.paste);
        EXPECT_EQ(rig.icon->symbolName(), c.symbol);
        EXPECT_EQ(rig.icon->generation(), 2);
    }
}

TEST(MenuBarIconModel, checkMarkRevertsAfterOneAndAHalfSecondsUnlessANewerUpdateCame)
{
    IconRig rig;
    rig.icon->update(RecordingState::done("t"), PasteResult::success);
    rig.loop.advance(1.49);
    EXPECT_EQ(rig.icon->symbolName(), "checkmark.circle.fill");
    rig.loop.advance(0.01);
    EXPECT_EQ(rig.icon->symbolName(), "waveform");

    rig.icon->update(RecordingState::done("t"), PasteResult::success);
    rig.loop.advance(1.0);
    rig.icon->update(RecordingState::recording(), std::nullopt);
    rig.loop.advance(1.0);
    EXPECT_EQ(rig.icon->symbolName(), "waveform.circle.fill") << "the older revert finds a newer generation";
    EXPECT_EQ(rig.seen,
        (std::vector<std::string> {
            "checkmark.circle.fill", "waveform", "checkmark.circle.fill", "waveform.circle.fill" }));
}

TEST(MenuBarIconModel, theSameSymbolRaisesTheGenerationWithoutTellingObservers)
{
    IconRig rig;
    rig.icon->update(RecordingState::idle(), std::nullopt);
    rig.icon->update(RecordingState::done("t"), PasteResult::secureInputActive);
    EXPECT_EQ(rig.icon->generation(), 2);
    EXPECT_TRUE(rig.seen.empty());
}

TEST(MenuBarIconModel, theRevertDoesNotKeepTheModelAlive)
{
    Platform::Async::ManualLoop loop;
    std::weak_ptr<MenuBarIconModel> weak;
    {
        std::shared_ptr<MenuBarIconModel> icon = MenuBarIconModel::create(loop);
        icon->update(RecordingState::done("t"), PasteResult::success);
        weak = icon;
    }
    EXPECT_TRUE(weak.expired());
    loop.advance(2.0);
    EXPECT_EQ(loop.pendingTimers(), 0u);
}
