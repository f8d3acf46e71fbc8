// PipelineTool.h - a tool a conversational pipeline may call: a named text-to-text handler with a cool-down.
#pragma once

#include <functional>
#include <string>

namespace AudioCommon {

struct PipelineTool {
    PipelineTool(
        std::string name, std::string description, int cooldown, std::function<std::string(const std::string&)> handler)
        : name(std::move(name))
        , description(std::move(description))
        , handler(std::move(handler))
        , cooldown(cooldown)
    {
    }

    std::string name;
    std::string description;
    std::function<std::string(const std::string&)> handler;
    int cooldown;
};

} // namespace AudioCommon
