// FakeAccessibility.h - scripted focused elements per process; records the queries.
#pragma once

#include "Platform/Desktop/Workspace/Accessibility.h"

#include <map>
#include <vector>

namespace Platform::Desktop {

// Answers focus queries at once from values the test sets beforehand, and logs each call before
// answering. Timeouts are stored for inspection and never waited for.
class FakeAccessibility final : public Accessibility {
public:
    struct Query {
        std::int64_t processIdentifier;
        Platform::Async::Duration timeout;
    };

    std::optional<FocusedElement> focusedElement(
        std::int64_t processIdentifier, Platform::Async::Duration timeout = defaultTimeout) override
    {
        queries.push_back({ processIdentifier, timeout });
        auto it = elements.find(processIdentifier);
        // An entry may itself hold nullopt, so an unlisted process and a listed one without an
        // element look the same to the caller. The logged query is there in both cases.
        return it == elements.end() ? std::nullopt : it->second;
    }

    std::optional<FocusedApplication> focusedApplication(Platform::Async::Duration timeout = defaultTimeout) override
    {
        applicationQueries.push_back(timeout);
        return focused;
    }

    // Processes not listed have no focused element (as after a time-out).
    std::map<std::int64_t, std::optional<FocusedElement>> elements;
    std::vector<Query> queries;
    std::optional<FocusedApplication> focused;
    std::vector<Platform::Async::Duration> applicationQueries;
};

} // namespace Platform::Desktop
