// MessageRole.h - who speaks a message of a conversational pipeline.
#pragma once

#include <optional>

namespace AudioCommon {

enum class MessageRole : int { System = 0, User = 1, Assistant = 2, Tool = 3 };

// The role with `rawValue`, or nothing outside 0 to 3.
constexpr std::optional<MessageRole> messageRole(int rawValue)
{
    if (rawValue < 0 || rawValue > 3)
        return std::nullopt;
    return static_cast<MessageRole>(rawValue);
}

} // namespace AudioCommon
