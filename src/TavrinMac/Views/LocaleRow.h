// LocaleRow.h - one row of the language pane: a language named in its own language, its identifier,
// whether it is the selected one and whether a divider follows it. A plain value.
#pragma once

#include "Platform/Locale/Locale.h"

#include <string>

namespace TavrinMac {

struct LocaleRow {
    Platform::Locale::Locale locale;
    // The locale's name in its own language ("Deutsch"); the identifier when it has none.
    std::string name;
    bool isSelected = false;
    // Every row but the last has a divider below it.
    bool hasDividerBelow = false;

    const std::string& identifier() const { return locale.identifier(); }
};

} // namespace TavrinMac
