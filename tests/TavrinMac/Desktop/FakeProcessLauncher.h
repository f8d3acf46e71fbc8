// FakeProcessLauncher.h - records launched commands; programs listed as missing fail to start.
#pragma once

#include "Platform/Desktop/Session/ProcessLauncher.h"

#include <set>

namespace TavrinMac::Testing {

class FakeProcessLauncher final : public Platform::Desktop::ProcessLauncher {
public:
    bool launch(const std::vector<std::string>& arguments) override
    {
        attempts.push_back(arguments);
        return !arguments.empty() && missing.count(arguments.front()) == 0;
    }

    std::set<std::string> missing;
    std::vector<std::vector<std::string>> attempts;
};

} // namespace TavrinMac::Testing
