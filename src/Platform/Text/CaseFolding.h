// CaseFolding.h - full Unicode case folding, the same under every locale (so "OFFLINE" folds to "offline"
// under a Turkish locale too). Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace Platform::Text {

std::string caseFolded(std::string_view utf8);

} // namespace Platform::Text
