// MacReplacementRulesView.h - the dictionary editor's behaviour: the list of replacement rules, the
// add/edit form with its checks, and deleting; the whole list is stored after every change.
//
// Main thread only; the preferences must outlive the editor.
#pragma once

#include "TavrinMac/Text/ReplacementRule.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Platform::Foundation {
class Preferences;
}

namespace TavrinMac {

class MacReplacementRulesView {
public:
    explicit MacReplacementRulesView(Platform::Foundation::Preferences& preferences);

    // Kept until replaced; called after every change of what the editor shows.
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

    // The sheet came on screen: the stored rules are loaded (the list is not re-read while it stays).
    void appear();

    const std::vector<ReplacementRule>& rules() const { return m_rules; }
    bool showForm() const { return m_showForm; }
    const std::optional<std::size_t>& editingIndex() const { return m_editingIndex; }
    const std::string& formSpoken() const { return m_formSpoken; }
    const std::string& formWritten() const { return m_formWritten; }
    const std::optional<std::string>& formError() const { return m_formError; }
    void setFormSpoken(std::string text) { m_formSpoken = std::move(text); }
    void setFormWritten(std::string text) { m_formWritten = std::move(text); }

    void beginAdd();
    void beginEdit(std::size_t index);
    void deleteRule(std::size_t index);
    // Checks the form; stores the new or edited rule and closes the form, or sets formError and keeps
    // it open with the fields as typed. True when stored.
    bool saveForm();
    // "Cancel": closes the form and changes nothing else.
    void cancelForm();

    // "Add Term" or "Edit Term".
    std::string formTitle() const;

    static std::string emptyFieldsError();
    static std::string duplicateError();

private:
    void changed();

    Platform::Foundation::Preferences& m_preferences;
    std::vector<ReplacementRule> m_rules;
    bool m_showForm = false;
    std::optional<std::size_t> m_editingIndex;
    std::string m_formSpoken;
    std::string m_formWritten;
    std::optional<std::string> m_formError;
    std::function<void()> m_onChange;
};

} // namespace TavrinMac
