// MainPane.cpp - raw values, titles and symbols of the main window's panes.
#include "TavrinMac/Shell/MainPane.h"

#include "Platform/Foundation/Preferences.h"

#include <string>

namespace TavrinMac::MainPanes {

std::string_view rawValue(MainPane pane)
{
    switch (pane) {
    case MainPane::history:
        return "history";
    case MainPane::models:
        return "models";
    case MainPane::language:
        return "language";
    case MainPane::settings:
        return "settings";
    }
    return "history";
}

std::optional<MainPane> fromRawValue(std::string_view raw)
{
    for (MainPane pane : allCases) {
        if (rawValue(pane) == raw)
            return pane;
    }
    return std::nullopt;
}

std::string_view title(MainPane pane)
{
    switch (pane) {
    case MainPane::history:
        return "History";
    case MainPane::models:
        return "Models";
    case MainPane::language:
        return "Language";
    case MainPane::settings:
        return "Settings";
    }
    return "History";
}

std::string_view symbolName(MainPane pane)
{
    switch (pane) {
    case MainPane::history:
        return "clock";
    case MainPane::models:
        return "cpu";
    case MainPane::language:
        return "globe";
    case MainPane::settings:
        return "gearshape";
    }
    return "clock";
}

MainPane current(const Platform::Foundation::Preferences& preferences)
{
    const std::optional<std::string> stored = preferences.string(preferenceKey);
    if (!stored)
        return MainPane::history;
    return fromRawValue(*stored).value_or(MainPane::history);
}

void store(Platform::Foundation::Preferences& preferences, MainPane pane)
{
    preferences.setString(preferenceKey, std::string(rawValue(pane)));
}

} // namespace TavrinMac::MainPanes
