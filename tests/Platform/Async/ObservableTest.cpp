// ObservableTest.cpp - a property whose callback runs only when its value changes.
#include "Platform/Async/Observable.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using Platform::Async::Observable;

TEST(Observable, callsItsCallbackOnlyWhenTheValueChangesAndAfterStoringIt)
{
    Observable<std::optional<std::string>> status;
    std::vector<std::string> seen;
    status.setOnChange([&](const std::optional<std::string>& value) {
        EXPECT_EQ(*status, value); // stored before the call
        seen.push_back(value.value_or("none"));
    });
    // Each write is paired with whether it counts as a change. The property starts as nullopt, so
    // the first write is silent, and of the two "loading" writes only the first is reported: five
    // writes, three calls.
    const std::vector<std::pair<std::optional<std::string>, bool>> writes {
        { std::nullopt, false },
        { "loading", true },
        { "loading", false },
        { "ready", true },
        { std::nullopt, true },
    };
    for (const auto& [value, changes] : writes)
        EXPECT_EQ(status.set(value), changes) << value.value_or("none");
    EXPECT_EQ(seen, (std::vector<std::string> { "loading", "ready", "none" }));
}

TEST(Observable, startsWithItsInitialValueAndWorksWithoutOrAfterRemovingTheCallback)
{
    Observable<int> count(3);
    EXPECT_EQ(count.value(), 3);
    EXPECT_TRUE(count.set(4));
    int calls = 0;
    count.setOnChange([&](const int&) { ++calls; });
    count.set(5);
    // A null callback removes the current one; set(6) still stores its value, so calls stays at 1,
    // from set(5) alone.
    count.setOnChange(nullptr);
    count.set(6);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(*count, 6);
}

TEST(Observable, callbackMayReplaceItselfWhileRunning)
{
    Observable<bool> flag;
    std::vector<std::string> calls;
    flag.setOnChange([&](const bool&) {
        calls.push_back("first");
        // Replacing the callback from inside itself must not disturb the call in progress. The new
        // one is not run for set(true); it first hears of set(false).
        flag.setOnChange([&](const bool&) { calls.push_back("second"); });
    });
    flag.set(true);
    flag.set(false);
    EXPECT_EQ(calls, (std::vector<std::string> { "first", "second" }));
}
