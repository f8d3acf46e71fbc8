// HotkeyRecorderWidget.h - the hotkey recorder as shown: the binding in its key field, "Change" (or
// "Cancel" while listening), the hint, the refusal and, without input access, the access text and
// its button.
//
// Becomes the recorder's one change callback while it lives. Coming on screen and leaving it are
// passed to the recorder (leaving ends a capture and restarts the hotkey). Main thread only; the
// recorder must outlive the widget.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace TavrinMac {

class DesignEnvironment;
class HotkeyRecorderView;
class ShortcutCaptureView;

class HotkeyRecorderWidget final : public QWidget {
    Q_OBJECT

public:
    HotkeyRecorderWidget(HotkeyRecorderView& recorder, const DesignEnvironment& design, QWidget* parent = nullptr);
    ~HotkeyRecorderWidget() override;

    // Whether the key field shows the binding while not listening (default); where key caps above
    // already show it, the field appears only while it listens.
    void setShowsIdleBinding(bool shows);

    ShortcutCaptureView& field() const { return *m_field; }
    QPushButton& changeButton() const { return *m_changeButton; }
    QString bindingText() const;
    // The refusal shown, empty when none.
    QString rejectionShown() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    HotkeyRecorderView& m_recorder;
    const DesignEnvironment& m_design;
    ShortcutCaptureView* m_field;
    QLabel* m_binding;
    QPushButton* m_changeButton;
    QLabel* m_hint;
    QLabel* m_rejection;
    QLabel* m_access;
    QPushButton* m_accessButton;
    bool m_showsIdleBinding = true;
};

} // namespace TavrinMac
