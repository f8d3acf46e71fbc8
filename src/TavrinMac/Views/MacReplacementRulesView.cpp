// MacReplacementRulesView.cpp - the editor's form checks and list changes.
#include "TavrinMac/Views/MacReplacementRulesView.h"

#include "Platform/Foundation/Invariant.h"
#include "Platform/Foundation/Localized.h"
#include "Platform/Text/CaseFolding.h"
#include "Platform/Text/Utf16.h"
#include "TavrinMac/Text/Trimming.h"

namespace TavrinMac {

using Platform::Foundation::localized;

namespace {

    // A character whose first scalar is one of these is a line break (so CR LF counts).
    bool isRuleLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

    bool holdsLineBreak(const std::string& text)
    {
        const std::u16string unicode = Platform::Text::utf16(text);
        for (std::size_t i = 0; i < unicode.size(); i = Platform::Text::nextScalarIndex(unicode, i))
            if (isRuleLineBreak(Platform::Text::scalarAt(unicode, i)))
                return true;
        return false;
    }

} // namespace

MacReplacementRulesView::MacReplacementRulesView(Platform::Foundation::Preferences& preferences)
    : m_preferences(preferences)
{
}

void MacReplacementRulesView::changed()
{
    if (m_onChange)
        m_onChange();
}

void MacReplacementRulesView::appear()
{
    m_rules = ReplacementRule::loadAll(m_preferences);
    changed();
}

void MacReplacementRulesView::beginAdd()
{
    m_editingIndex.reset();
    m_formSpoken.clear();
    m_formWritten.clear();
    m_formError.reset();
    m_showForm = true;
    changed();
}

void MacReplacementRulesView::beginEdit(std::size_t index)
{
    TAVRIN_INVARIANT(index < m_rules.size(), "MacReplacementRulesView::beginEdit: no rule at that index");
    m_editingIndex = index;
    m_formSpoken = m_rules[index].spoken;
    m_formWritten = m_rules[index].written;
    m_formError.reset();
    m_showForm = true;
    changed();
}

void MacReplacementRulesView::deleteRule(std::size_t index)
{
    TAVRIN_INVARIANT(index < m_rules.size(), "MacReplacementRulesView::deleteRule: no rule at that index");
    m_rules.erase(m_rules.begin() + std::ptrdiff_t(index));
    ReplacementRule::saveAll(m_preferences, m_rules);
    changed();
}

bool MacReplacementRulesView::saveForm()
{
    const std::string spoken = trimmingWhitespaceAndNewlines(m_formSpoken);
    const std::string written = trimmingWhitespaceAndNewlines(m_formWritten);
    if (spoken.empty() || written.empty() || holdsLineBreak(spoken) || holdsLineBreak(written)) {
        m_formError = emptyFieldsError();
        changed();
        return false;
    }
    const std::string folded = Platform::Text::caseFolded(spoken);
    for (std::size_t j = 0; j < m_rules.size(); ++j) {
        if (m_editingIndex == j)
            continue;
        if (Platform::Text::caseFolded(m_rules[j].spoken) == folded) {
            m_formError = duplicateError();
            changed();
            return false;
        }
    }
    if (!m_editingIndex) {
        m_rules.push_back({ Platform::Foundation::Uuid::random(), spoken, written });
    } else {
        ReplacementRule& rule = m_rules.at(*m_editingIndex);
        rule.spoken = spoken;
        rule.written = written;
    }
    ReplacementRule::saveAll(m_preferences, m_rules);
    m_showForm = false;
    changed();
    return true;
}

void MacReplacementRulesView::cancelForm()
{
    m_showForm = false;
    changed();
}

std::string MacReplacementRulesView::formTitle() const { return localized(m_editingIndex ? "Edit Term" : "Add Term"); }

std::string MacReplacementRulesView::emptyFieldsError()
{
    return localized("Enter both a term and a replacement, without line breaks.");
}

std::string MacReplacementRulesView::duplicateError() { return localized("This term is already in your dictionary."); }

} // namespace TavrinMac
