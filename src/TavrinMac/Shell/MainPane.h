// MainPane.h - the four panes of the main window, and the preference that remembers the chosen one.
//
// The raw value is what "mainWindowPane" stores, so a pane can be chosen from anywhere by writing it.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace Platform::Foundation {
class Preferences;
}

namespace TavrinMac {

enum class MainPane { history, models, language, settings };

namespace MainPanes {

    inline constexpr std::string_view preferenceKey = "mainWindowPane";

    // history, models, language, settings: the sidebar's order.
    inline constexpr std::array<MainPane, 4> allCases { MainPane::history, MainPane::models, MainPane::language,
        MainPane::settings };

    // "history", "models", "language", "settings"; also the pane's identity in lists.
    std::string_view rawValue(MainPane pane);
    // The pane whose raw value is exactly `raw` (case-sensitive), or none.
    std::optional<MainPane> fromRawValue(std::string_view raw);
    // The sidebar title, a text key: "History", "Models", "Language", "Settings".
    std::string_view title(MainPane pane);
    // The symbol: "clock", "cpu", "globe", "gearshape".
    std::string_view symbolName(MainPane pane);

    // The pane the stored preference names; history when it names none (the stored text is left as it is).
    MainPane current(const Platform::Foundation::Preferences& preferences);
    // Stores the pane's raw value.
    void store(Platform::Foundation::Preferences& preferences, MainPane pane);

} // namespace MainPanes

} // namespace TavrinMac
