#include <gtest/gtest.h>

#include "Platform/Desktop/Fakes/FakeSleepWatcher.h"
#include "Platform/Desktop/Fakes/FakeWorkspace.h"
#include "TavrinMac/Desktop/WorkspaceNotificationCenter.h"

#include <vector>

using namespace TavrinMac;
using namespace Platform::Desktop;

TEST(WorkspaceNotificationCenter, fansOutToObserversThatMayLeaveWhileCalled)
{
    FakeWorkspace workspace;
    FakeSleepWatcher sleepWatcher;
    std::vector<std::string> calls;
    {
        WorkspaceNotificationCenter center(workspace, &sleepWatcher);
        WorkspaceNotificationCenter::Observation second;
        auto first = center.observeActivation([&](const RunningApplication& app) {
            calls.push_back("first " + app.instanceName);
            second.reset();
        });
        second = center.observeActivation([&](const RunningApplication&) { calls.push_back("second"); });
        auto wake = center.observeWake([&] { calls.push_back("wake"); });
        EXPECT_TRUE(center.isWatchingWake());
        workspace.makeFrontmost({ 1, "XTerm", "xterm", 2 });
        sleepWatcher.wake();
        wake.reset();
        sleepWatcher.wake();
        EXPECT_EQ(calls, (std::vector<std::string> { "first xterm", "wake" }));
    }
    EXPECT_FALSE(workspace.hasActivationHandler());
    EXPECT_FALSE(sleepWatcher.isWatching());
}
