// OnboardingScreenshots.cpp - renders every step of the first-launch window, light and dark, into PNG
// files for a person to look at (make screenshots). Not a test: it checks nothing.
#include "OnboardingTestRig.h"
#include "TavrinMac/Shell/DesignTokenAliases.h"

#include <QApplication>
#include <QPalette>

#include <filesystem>
#include <iostream>

using namespace TavrinMac;
using namespace TavrinMac::Testing;

namespace {

void useOnboardingPalette(const DesignEnvironment& design)
{
    using namespace DesignTokenAliases;
    QPalette palette;
    palette.setColor(QPalette::Window, design.color(Palette::paper));
    palette.setColor(QPalette::Base, design.color(surface));
    palette.setColor(QPalette::Button, design.color(surface));
    for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        palette.setColor(role, design.color(ink));
    QApplication::setPalette(palette);
}

void shootStep(QWidget& window, const std::filesystem::path& file)
{
    QCoreApplication::processEvents();
    if (!window.grab().save(QString::fromStdString(file.string())))
        std::cerr << "could not write " << file << "\n";
}

void renderSteps(bool dark, const std::filesystem::path& folder)
{
    OnboardingRig rig;
    rig.appearance.setDark(dark);
    rig.accessibility.setReduceMotion(true);
    rig.granted = false;
    useOnboardingPalette(rig.design);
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
        shootStep(window, folder / ("onboarding-" + std::to_string(position) + "-" + theme + ".png"));
    }
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    const std::filesystem::path folder = argc > 1 ? argv[1] : "build/screenshots";
    std::filesystem::create_directories(folder);
    renderSteps(false, folder);
    renderSteps(true, folder);
    std::cout << "onboarding screenshots in " << folder << "\n";
    return 0;
}
