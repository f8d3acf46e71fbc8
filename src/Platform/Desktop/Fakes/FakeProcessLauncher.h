// FakeProcessLauncher.h - records launched commands; programs listed as missing fail to start.
#pragma once

#include "Platform/Desktop/Session/ProcessLauncher.h"

#include <set>
#include <string>
#include <vector>

namespace Platform::Desktop {

class FakeProcessLauncher final : public ProcessLauncher {
public:
    bool launch(const std::vector<std::string>& arguments) override
    {
        attempts.push_back(arguments);
        return !arguments.empty() && missing.count(arguments.front()) == 0;
    }

    std::set<std::string> missing;
    std::vector<std::vector<std::string>> attempts;
};

} // namespace Platform::Desktop
