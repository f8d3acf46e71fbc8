// MessageRole.h - who speaks a message of a conversational pipeline.
#pragma once

#include <optional>

namespace AudioCommon {

enum class MessageRole : int { system = 0, user = 1, assistant = 2, tool = 3 };

// The role with `rawValue`, or nothing outside 0 to 3.
constexpr std::optional<MessageRole> messageRole(int rawValue)
{
    if (rawValue < 0 || rawValue > 3)
        return std::nullopt;
    return static_cast<MessageRole>(rawValue);
}

} // namespace AudioCommon
