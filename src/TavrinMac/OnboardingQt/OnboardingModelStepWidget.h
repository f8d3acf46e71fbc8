// OnboardingModelStepWidget.h - the model step as shown: the heading, one engine card (title, badges,
// description, and the check mark, the spinner or progress, or the button; the error line with "Try
// Again" under it), the note under the card and the footnote.
//
// Owns its step; coming on screen checks the system engine's language data. Follows the step and the
// engine manager (through its relay). Main thread only.
#pragma once

#include <QWidget>

#include <memory>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace TavrinMac {

class OnboardingModelStep;
class TrackProgressStyle;
struct OnboardingEnvironment;

class OnboardingModelStepWidget final : public QWidget {
    Q_OBJECT

public:
    explicit OnboardingModelStepWidget(const OnboardingEnvironment& environment, QWidget* parent = nullptr);
    ~OnboardingModelStepWidget() override;

    OnboardingModelStep& step() const { return *m_step; }
    // The card's parts by name: "title", "badge", "description", "done", "spinner", "progress",
    // "progressText", "download", "error", "tryAgain"; and "note", "footnote" under the card.
    template <typename T> T* part(const char* name) const { return findChild<T*>(QString::fromLatin1(name)); }

public slots:
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    const OnboardingEnvironment& m_environment;
    std::shared_ptr<OnboardingModelStep> m_step;
    std::unique_ptr<TrackProgressStyle> m_trackStyle;
    QVBoxLayout* m_cardColumn;
    QLabel* m_note;
};

} // namespace TavrinMac
