#include "TavrinMac/Onboarding/OnboardingModelStep.h"

#include "Support/CatalogTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace TavrinMac;
using Tavrin::Testing::CatalogRig;
using ModelAction = OnboardingModelStep::Action;
using ModelColumn = OnboardingModelStep::Column;

namespace {

std::shared_ptr<OnboardingModelStep> makeModelStep(CatalogRig& rig)
{
    return OnboardingModelStep::create(rig.loop, rig.manager, Platform::Locale::Locale("en_US"));
}

} // namespace

TEST(OnboardingModelStep, OffersParakeetWithoutSystemSpeechFromButtonToProgressToInstalled)
{
    CatalogRig rig;
    rig.systemSpeech = false;
    rig.start();
    auto step = makeModelStep(rig);
    EXPECT_EQ(step->column(), ModelColumn::parakeet);
    EXPECT_EQ(step->cardTitle(), "Parakeet");
    EXPECT_EQ(step->badges(), (std::vector<std::string> { "2.4 GB download", "625 MB on disk", "25 languages" }));
    EXPECT_EQ(step->action(), ModelAction::button);
    EXPECT_EQ(step->buttonTitle(), "Download");
    EXPECT_TRUE(step->note());

    Platform::Async::OneShot<bool> gate;
    rig.models->parakeet.gate = gate;
    step->download();
    rig.settleAll();
    EXPECT_EQ(step->action(), ModelAction::busy);
    EXPECT_FALSE(step->note()) << "hidden while downloading";
    gate.complete(true);
    rig.settleAll();
    EXPECT_EQ(step->action(), ModelAction::done);
    EXPECT_EQ(step->doneText(), "Installed");
    EXPECT_FALSE(step->note());
}

TEST(OnboardingModelStep, ShowsTruncatedProgressAndNoNumberAsZero)
{
    CatalogRig rig;
    rig.systemSpeech = false;
    rig.start();
    auto step = makeModelStep(rig);
    Platform::Async::OneShot<bool> gate;
    rig.models->parakeet.gate = gate;
    step->download();
    rig.settleAll();
    for (const auto& [fraction, text] : std::vector<std::pair<double, std::string>> {
             { 0.0, "0%" }, { 0.999, "99%" }, { std::nan(""), "0%" }, { 1.0, "100%" } }) {
        rig.manager->updateDownloadProgress(EngineID::parakeetTDT, "Downloading", fraction);
        EXPECT_EQ(step->progressText(), text) << fraction;
    }
    gate.complete(true);
    rig.settleAll();
}

TEST(OnboardingModelStep, ACancelledDownloadShowsItsTextWithoutTryAgainAndTheButtonIsBack)
{
    CatalogRig rig;
    rig.systemSpeech = false;
    rig.start();
    auto step = makeModelStep(rig);
    rig.models->parakeet.failure = std::make_exception_ptr(EngineDownloadError::cancelled());
    step->download();
    rig.settleAll();
    EXPECT_EQ(step->errorText(), "Download cancelled.");
    EXPECT_FALSE(step->showsTryAgain());
    EXPECT_EQ(step->action(), ModelAction::button);

    rig.models->parakeet.failure = std::make_exception_ptr(std::runtime_error("network is unreachable"));
    step->download();
    EXPECT_FALSE(step->errorText()) << "cleared when the download starts";
    rig.settleAll();
    EXPECT_TRUE(step->showsTryAgain());
}

TEST(OnboardingModelStep, ADownloadOutlivingTheStepLeavesItAlone)
{
    CatalogRig rig;
    rig.systemSpeech = false;
    rig.start();
    auto step = makeModelStep(rig);
    int changes = 0;
    step->setOnChange([&] { ++changes; });
    Platform::Async::OneShot<bool> gate;
    rig.models->parakeet.gate = gate;
    step->download();
    rig.settleAll();
    const int changesWhileShown = changes;
    step.reset();
    rig.models->parakeet.failure = std::make_exception_ptr(std::runtime_error("checksum mismatch"));
    gate.complete(true);
    rig.settleAll();
    EXPECT_EQ(changes, changesWhileShown);
}

TEST(OnboardingModelStep, OffersTheSystemEngineWhoseInstalledLanguageIsReadyOnAppearing)
{
    CatalogRig rig;
    rig.systemLocales = { "en_US", "de_DE" };
    rig.start();
    auto step = makeModelStep(rig);
    EXPECT_EQ(step->column(), ModelColumn::systemEngine);
    EXPECT_EQ(step->badges(), (std::vector<std::string> { "Built in", "Live preview", "On device" }));
    EXPECT_EQ(step->description(), "Language data for English (United States) comes from the system.");
    EXPECT_EQ(step->action(), ModelAction::button);
    EXPECT_EQ(step->buttonTitle(), "Download Language Data");
    EXPECT_TRUE(step->note());

    step->appear();
    rig.settleAll();
    EXPECT_EQ(step->action(), ModelAction::done);
    EXPECT_EQ(step->doneText(), "Ready");
    EXPECT_FALSE(step->note());
}

TEST(OnboardingModelStep, PreparingALanguageWithoutDataFailsWithTheUnsupportedText)
{
    CatalogRig rig;
    EngineManager& manager = rig.start();
    auto step = makeModelStep(rig);

    Platform::Async::OneShot<bool> gate;
    rig.factory->system->gate = gate;
    rig.factory->system->failure
        = std::make_exception_ptr(EngineDownloadError::unsupportedLocale(manager.selectedLocaleIdentifier()));
    step->download();
    step->download();
    EXPECT_EQ(step->action(), ModelAction::busy);
    rig.settleAll();
    EXPECT_EQ(rig.factory->system->preparedLocales.size(), 1u) << "one preparation at a time";
    gate.complete(true);
    rig.settleAll();
    EXPECT_EQ(step->errorText(), "This language isn't supported by the on-device speech recognizer.");
    EXPECT_FALSE(step->showsTryAgain());
    EXPECT_EQ(step->action(), ModelAction::button);
}
