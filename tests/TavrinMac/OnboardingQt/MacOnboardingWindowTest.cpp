// MacOnboardingWindowTest.cpp - the first-launch window offscreen: a walk through the eight steps with
// their headings, buttons and accessible names; Skip, finishing and the window's close button; the
// chrome during a live-test dictation; and each step made anew.
#include "TavrinMac/OnboardingQt/MacOnboardingWindow.h"

#include "OnboardingTestRig.h"
#include "TavrinMac/Onboarding/KeycapLabels.h"
#include "TavrinMac/Onboarding/OnboardingLiveTestStep.h"
#include "TavrinMac/OnboardingQt/KeycapRow.h"
#include "TavrinMac/OnboardingQt/MacOnboardingProgressRing.h"
#include "TavrinMac/OnboardingQt/OnboardingFinishPage.h"
#include "TavrinMac/OnboardingQt/OnboardingLiveTestStepWidget.h"
#include "TavrinMac/OnboardingQt/OnboardingStepHeading.h"
#include "TavrinMac/Shell/TavrinMacApp.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace TavrinMac;
using namespace Tavrin::Testing;

namespace {

bool completed(OnboardingRig& rig) { return rig.preferences.flag(TavrinMacApp::onboardingKey).value_or(false); }

// The heading of the shown step: the step heading's title, or the page's first label.
QString shownHeading(QWidget* content)
{
    if (auto* heading = content->findChild<OnboardingStepHeading*>())
        return heading->title();
    for (QLabel* label : content->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            return label->text();
    return {};
}

// Every shown control without a name to read out (a button's own text is read when it has no name).
QStringList unnamedControls(QWidget& window)
{
    QStringList unnamed;
    for (QWidget* control : window.findChildren<QWidget*>()) {
        const bool isControl = qobject_cast<QAbstractButton*>(control) || qobject_cast<QPlainTextEdit*>(control)
            || control->inherits("QProgressBar") || control->inherits("QLineEdit");
        if (!isControl || !control->isVisibleTo(&window))
            continue;
        auto* button = qobject_cast<QAbstractButton*>(control);
        if (control->accessibleName().isEmpty() && !(button && !button->text().isEmpty()))
            unnamed.append(QString::fromLatin1(control->metaObject()->className()) + "#" + control->objectName());
    }
    return unnamed;
}

} // namespace

TEST(MacOnboardingWindow, walksTheEightStepsWithTheirHeadingsButtonsAndAccessibleNames)
{
    OnboardingRig rig;
    MacOnboardingWindow& window = rig.make();
    EXPECT_EQ(window.windowTitle(), "Welcome to Tavrin");
    EXPECT_EQ(window.size(), MacOnboardingWindow::contentSize);
    EXPECT_EQ(window.ring().accessibleName(), "Setup progress");
    EXPECT_EQ(window.backButton().accessibleName(), "Back");

    struct Case {
        const char* heading;
        const char* primary;
        bool back;
        bool skip;
        const char* percent;
    };
    const Case cases[] = {
        { "tavrin", "Get Started", false, true, "0%" },
        { "Microphone", "Continue", true, true, "14%" },
        { "Language", "Continue", true, true, "28%" },
        { "The model", "Continue", true, true, "42%" },
        { "Two permissions", "Continue", true, true, "57%" },
        { "The hotkey", "Continue", true, true, "71%" },
        { "Try it for real", "Continue", true, true, "85%" },
        { "", "Start Dictating", true, false, "100%" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.primary + std::string(" at ") + c.percent);
        ASSERT_NE(window.content(), nullptr);
        if (*c.heading) {
            EXPECT_EQ(shownHeading(window.content()), c.heading);
        }
        EXPECT_EQ(window.primaryButton().text(), c.primary);
        EXPECT_EQ(window.primaryButton().accessibleName(), c.primary);
        EXPECT_EQ(window.backButton().isVisible(), c.back);
        EXPECT_EQ(window.skipButton().isVisible(), c.skip);
        EXPECT_EQ(window.ring().percentText(), c.percent);
        EXPECT_EQ(unnamedControls(window), QStringList());
        if (window.flow().currentStep() == MacOnboardingView::Step::liveTest) {
            EXPECT_FALSE(window.primaryButton().isEnabled()) << "no dictation yet";
            rig.clipboard = "Speaking is faster than typing.";
            rig.pasteResult = AutoPasteService::PasteResult::accessibilityNotGranted;
            rig.dictationMoves(RecordingState::recording());
            rig.dictationMoves(RecordingState::processing());
            rig.dictationMoves(RecordingState::done("Speaking is faster than typing."));
            auto* live = rig.step<OnboardingLiveTestStepWidget>();
            ASSERT_NE(live, nullptr);
            EXPECT_EQ(live->noteField().toPlainText(), "Speaking is faster than typing.");
            EXPECT_EQ(live->statusText(), QString::fromStdString(std::string(OnboardingLiveTestStep::copied)));
            EXPECT_TRUE(window.primaryButton().isEnabled());
        }
        if (window.flow().currentStep() == MacOnboardingView::Step::finish) {
            auto* finish = rig.step<OnboardingFinishPage>();
            ASSERT_NE(finish, nullptr);
            EXPECT_EQ(finish->loginSwitch().accessibleName(), "Open Tavrin at login");
            QStringList expected;
            for (const std::string& label : keycapLabels(rig.service->effectiveBinding(), rig.layout.get()))
                expected.append(QString::fromStdString(label));
            EXPECT_FALSE(expected.isEmpty());
            EXPECT_EQ(finish->keycaps().labels(), expected) << "the service's binding";
            break;
        }
        rig.advance();
    }
    EXPECT_FALSE(completed(rig));
    rig.advance();
    EXPECT_TRUE(completed(rig)) << "Start Dictating finishes";
    EXPECT_FALSE(window.isVisible()) << "and closes the window";
}

TEST(MacOnboardingWindow, skipCompletesAndClosesButTheWindowsCloseButtonLeavesTheFlag)
{
    OnboardingRig rig;
    MacOnboardingWindow& closing = rig.make();
    rig.advance();
    closing.close();
    rig.settle();
    EXPECT_FALSE(closing.isVisible());
    EXPECT_FALSE(completed(rig)) << "closed, not finished: the next start shows the window again";

    MacOnboardingWindow& skipping = rig.make();
    EXPECT_EQ(skipping.flow().currentStep(), MacOnboardingView::Step::welcome) << "a new window starts at welcome";
    rig.advance();
    rig.advance();
    skipping.skipButton().click();
    rig.settle();
    EXPECT_TRUE(completed(rig));
    EXPECT_FALSE(skipping.isVisible());
}

TEST(MacOnboardingWindow, aLiveTestDictationDisablesBackSkipAndContinueUntilItEnds)
{
    OnboardingRig rig;
    MacOnboardingWindow& window = rig.make();
    while (window.flow().currentStep() != MacOnboardingView::Step::liveTest)
        rig.advance();
    EXPECT_EQ(rig.rehearsals, std::vector<bool>({ true })) << "the live test arms the rehearsal";
    EXPECT_TRUE(window.backButton().isEnabled());
    EXPECT_TRUE(window.skipButton().isEnabled());

    rig.dictationMoves(RecordingState::recording());
    EXPECT_FALSE(window.backButton().isEnabled());
    EXPECT_FALSE(window.skipButton().isEnabled());
    EXPECT_FALSE(window.primaryButton().isEnabled());
    rig.dictationMoves(RecordingState::error(RecordingError::modelMissing()));
    EXPECT_TRUE(window.backButton().isEnabled());
    EXPECT_TRUE(window.skipButton().isEnabled());
    EXPECT_FALSE(window.primaryButton().isEnabled()) << "an error does not pass the test";
    auto* live = rig.step<OnboardingLiveTestStepWidget>();
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->statusHint(), "Go back one step and download the model.");
    EXPECT_EQ(rig.rehearsals, std::vector<bool>({ true, true })) << "re-armed after the error";

    window.backButton().click();
    rig.settle();
    EXPECT_EQ(rig.rehearsals.back(), false) << "leaving disarms it";
}

TEST(MacOnboardingWindow, eachStepIsMadeAnewWhenItBecomesCurrent)
{
    OnboardingRig rig;
    MacOnboardingWindow& window = rig.make();
    rig.advance();
    QPointer<QWidget> first = window.content();
    rig.advance();
    window.backButton().click();
    rig.settle();
    EXPECT_TRUE(first.isNull()) << "the step left was deleted";
    EXPECT_NE(window.content(), nullptr);
    EXPECT_EQ(window.flow().currentStep(), MacOnboardingView::Step::microphone);
}
