/*
 * Runs the language step against a catalog rig, covering an engine whose languages must be
 * fetched, one with a fixed list, and a step destroyed early.
 */
#include "TavrinMac/Onboarding/OnboardingLanguageStep.h"

#include "Support/CatalogTestSupport.h"

#include <gtest/gtest.h>

using namespace TavrinMac;
using Tavrin::Testing::CatalogRig;

TEST(OnboardingLanguageStep, LoadsTheSystemEnginesLanguagesThenListsThem)
{
    CatalogRig rig;
    EngineManager& manager = rig.start();
    ASSERT_EQ(manager.activeEngineID(), EngineID::appleSpeechAnalyzer);
    auto step = OnboardingLanguageStep::create(rig.loop, manager);
    EXPECT_TRUE(step->isLoading());

    step->appear();
    // appear() only starts the loading; the rows are there once the rig's pending work has run.
    rig.settleAll();
    EXPECT_FALSE(step->isLoading());
    const auto rows = step->rows();
    ASSERT_FALSE(rows.empty());

    step->select(rows.back());
    EXPECT_EQ(manager.selectedLocaleIdentifier(), rows.back().identifier());
}

TEST(OnboardingLanguageStep, AnEngineWithAFixedListShowsItAtOnce)
{
    CatalogRig rig;
    // Chosen before start(), so the manager comes up with an engine that needs no fetch and the
    // step is never loading.
    rig.systemSpeech = false;
    EngineManager& manager = rig.start();
    auto step = OnboardingLanguageStep::create(rig.loop, manager);
    EXPECT_FALSE(step->isLoading());
    EXPECT_EQ(step->rows().size(), 25u);
}

TEST(OnboardingLanguageStep, AStepGoneWhileLoadingIsLeftAlone)
{
    CatalogRig rig;
    EngineManager& manager = rig.start();
    auto step = OnboardingLanguageStep::create(rig.loop, manager);
    step->appear();
    // Dropped while its work is still pending, so settling must neither touch the step nor begin
    // the fetch.
    step.reset();
    rig.settleAll();
    EXPECT_TRUE(manager.supportedLocales(manager.activeEngineID()).empty()) << "the fetch never started";
}
