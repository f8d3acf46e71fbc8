// OnboardingLiveTestStepWidget.h - the live test as shown: the heading, the instructions with the
// hotkey's small caps, the record button and the status area on the left, the mock note window with
// its text field on the right.
//
// Owns its step; coming on screen arms the rehearsal and focuses the field, leaving disarms it. Each
// change of the dictation's state reaches the step through the coordinator's relay. Main thread only.
#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace TavrinMac {

class KeycapRow;
class OnboardingLiveTestStep;
struct OnboardingEnvironment;

class OnboardingLiveTestStepWidget final : public QWidget {
    Q_OBJECT

public:
    // `passed` is the flow's; it must outlive the widget.
    OnboardingLiveTestStepWidget(const OnboardingEnvironment& environment, bool& passed, QWidget* parent = nullptr);
    ~OnboardingLiveTestStepWidget() override;

    OnboardingLiveTestStep& step() const { return *m_step; }
    QPushButton& recordButton() const { return *m_record; }
    QPlainTextEdit& noteField() const { return *m_field; }
    KeycapRow& keycaps() const { return *m_keycaps; }
    // The status line shown, empty when none; and the hint under an error.
    QString statusText() const;
    QString statusHint() const;

public slots:
    void refresh();

signals:
    // The step changed what it shows (its status, the passed test): the flow's buttons may follow.
    void stepChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void dictationChanged(int property);
    QWidget* noteWindow();

    const OnboardingEnvironment& m_environment;
    std::shared_ptr<OnboardingLiveTestStep> m_step;
    KeycapRow* m_keycaps;
    QPushButton* m_record;
    QLabel* m_status;
    QLabel* m_hint;
    QPlainTextEdit* m_field;
};

} // namespace TavrinMac
