// MacTranscriptDetailView.h - one dictation over the history: a way back, its date, time, length and
// words, the whole text (selectable) and a bar of "Copy" (a green check mark captioned "Copied" for a
// moment) and "Delete", which asks first in a message box opened with open().
//
// Becomes its actions' one change callback. Main thread only; the actions' environment and the
// formatter must outlive the page.
#pragma once

#include "Platform/Locale/LocaleFormatter.h"
#include "TavrinMac/ShellQt/BarButton.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace TavrinMac {

class DesignEnvironment;
class TranscriptActions;

class MacTranscriptDetailView final : public QWidget {
    Q_OBJECT

public:
    MacTranscriptDetailView(std::shared_ptr<TranscriptActions> actions,
        const Platform::Locale::LocaleFormatter& formatter, const DesignEnvironment& design, QWidget* parent = nullptr);
    ~MacTranscriptDetailView() override;

    TranscriptActions& actions() const { return *m_actions; }
    QPushButton& backButton() const { return *m_back; }
    BarButton& copyButton() const { return *m_copy; }
    BarButton& deleteButton() const { return *m_delete; }
    // What shows under the Copy symbol: "Copy", or "Copied" for a moment after a copy.
    QString copyCaption() const;
    QString metadataText() const;
    QString bodyText() const;
    // The open confirmation, null while none.
    QMessageBox* confirmation() const { return m_confirmation; }

signals:
    void backRequested();
    // The confirmation's "Delete" was chosen.
    void deleteConfirmed();

private:
    void refresh();

    std::shared_ptr<TranscriptActions> m_actions;
    QPushButton* m_back;
    QLabel* m_metadata;
    QLabel* m_body;
    BarButton* m_copy;
    BarButton* m_delete;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace TavrinMac
