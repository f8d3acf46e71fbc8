// MacLanguageView.cpp - rows, header and selection of the language pane.
#include "TavrinMac/Views/MacLanguageView.h"

#include "Platform/Foundation/Localized.h"
#include "TavrinMac/Engines/EngineManager.h"

namespace TavrinMac {

using Platform::Foundation::localized;

MacLanguageView::MacLanguageView(EngineManager& engineManager)
    : m_engineManager(engineManager)
{
}

std::optional<std::string> MacLanguageView::headerText() const
{
    const auto info = EngineManager::engineInfo(m_engineManager.activeEngineID());
    if (!info)
        return std::nullopt;
    return localized("Languages supported by %@", { info->displayName });
}

std::string MacLanguageView::nativeName(const Platform::Locale::Locale& locale)
{
    std::string name = locale.displayName(locale);
    return name.empty() ? locale.identifier() : name;
}

std::vector<LocaleRow> MacLanguageView::rows() const
{
    const auto locales = m_engineManager.supportedLocales(m_engineManager.activeEngineID());
    const std::string selected = m_engineManager.selectedLocale();
    std::vector<LocaleRow> rows;
    rows.reserve(locales.size());
    for (const auto& locale : locales)
        rows.push_back({ locale, nativeName(locale), locale.identifier() == selected,
            locale.identifier() != locales.back().identifier() });
    return rows;
}

std::string MacLanguageView::emptyStateText() { return localized("Languages appear once a model is installed."); }

void MacLanguageView::select(const LocaleRow& row) { m_engineManager.selectLocale(row.locale); }

} // namespace TavrinMac
