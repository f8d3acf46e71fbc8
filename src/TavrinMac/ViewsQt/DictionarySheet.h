// DictionarySheet.h - the dictionary editor as a sheet: the rules in stored order (a click edits one,
// its trash button deletes it), "Add Term", "Done", and the add/edit form as a second sheet over it.
//
// Owns the editor's logic, made fresh with the sheet; the rules are loaded when it comes on screen.
// Opened with open(), never exec(). Main thread only; the preferences must outlive the sheet.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>

#include <memory>

class QScrollArea;
class QVBoxLayout;

namespace Platform::Foundation {
class Preferences;
}

namespace TavrinMac {

class DesignEnvironment;
class MacReplacementRulesView;

class DictionarySheet final : public QDialog {
    Q_OBJECT

public:
    DictionarySheet(
        Platform::Foundation::Preferences& preferences, const DesignEnvironment& design, QWidget* parent = nullptr);
    ~DictionarySheet() override;

    MacReplacementRulesView& editor() const { return *m_editor; }
    QPushButton& addButton() const { return *m_addButton; }
    // The rows' buttons, in list order, and their delete buttons.
    QList<QPushButton*> rowButtons() const;
    QList<QPushButton*> deleteButtons() const;
    bool showsEmptyText() const;

    // The open add/edit form, null while none.
    QDialog* form() const { return m_form; }
    QLineEdit* spokenField() const { return m_spoken; }
    QLineEdit* writtenField() const { return m_written; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The form's error line, empty while none.
    QString formErrorShown() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void rebuildRows();
    void openForm();

    std::unique_ptr<MacReplacementRulesView> m_editor;
    const DesignEnvironment& m_design;
    QPushButton* m_addButton;
    QScrollArea* m_scroll;
    QWidget* m_list;
    QVBoxLayout* m_rows;
    QLabel* m_empty;
    QPointer<QDialog> m_form;
    QPointer<QLabel> m_formTitle;
    QPointer<QLineEdit> m_spoken;
    QPointer<QLineEdit> m_written;
    QPointer<QLabel> m_formError;
    QPointer<QPushButton> m_save;
    QPointer<QPushButton> m_cancel;
};

} // namespace TavrinMac
