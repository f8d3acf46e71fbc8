// OnboardingScreenshots.cpp - renders every step of the first-launch window, light and dark, into PNG
// files for a person to look at (make screenshots). Not a test: it checks nothing.
#include "OnboardingTestRig.h"
#include "Support/Desktop/Screenshots.h"

#include <filesystem>

using namespace TavrinMac;
using namespace Tavrin::Testing;

namespace {

void renderSteps(bool dark, const std::filesystem::path& folder)
{
    OnboardingRig rig;
    rig.appearance.setDark(dark);
    rig.accessibility.setReduceMotion(true);
    rig.granted = false;
    WindowPalette palette(rig.design);
    rig.audio.setDevices({ Tavrin::Testing::testMicrophone(1, "usb-mic", "USB Microphone"),
        Tavrin::Testing::testMicrophone(2, "builtin", "Built-in Audio Analog Stereo") });
    MacOnboardingWindow& window = rig.make();
    const std::string theme = dark ? "dark" : "light";
    for (MacOnboardingView::Step step : MacOnboardingView::allSteps) {
        while (window.flow().currentStep() != step)
            rig.advance();
        if (step == MacOnboardingView::Step::liveTest) {
            rig.clipboard = "Speaking is faster than typing.";
            rig.dictationMoves(RecordingState::done("Speaking is faster than typing."));
        }
        const int position = MacOnboardingView::rawValue(step);
        saveGrab(window, folder / ("onboarding-" + std::to_string(position) + "-" + theme + ".png"));
    }
}

} // namespace

int main(int argc, char** argv) { return runScreenshots(argc, argv, "onboarding screenshots", renderSteps); }
