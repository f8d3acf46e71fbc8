// MacLanguageView.h - the language pane's behaviour: the active engine's languages in the engine
// manager's order, the check mark on the selected one, and choosing a language.
//
// Holds no state: everything is derived from the engine manager on each call. Main thread only; the
// engine manager must outlive the pane.
#pragma once

#include "TavrinMac/Views/LocaleRow.h"

#include <optional>
#include <string>
#include <vector>

namespace TavrinMac {

class EngineManager;

class MacLanguageView {
public:
    explicit MacLanguageView(EngineManager& engineManager);

    // "Languages supported by <engine>"; none when the active engine has no catalogue entry.
    std::optional<std::string> headerText() const;
    // Empty while the active engine lists no languages (the pane then shows emptyStateText()).
    std::vector<LocaleRow> rows() const;
    static std::string emptyStateText();
    // A row was clicked.
    void select(const LocaleRow& row);

    // `locale` named in its own language; its identifier when there is no such name.
    static std::string nativeName(const Platform::Locale::Locale& locale);

private:
    EngineManager& m_engineManager;
};

} // namespace TavrinMac
