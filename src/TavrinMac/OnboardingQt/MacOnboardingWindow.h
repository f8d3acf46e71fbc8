// MacOnboardingWindow.h - the first-launch window "Welcome to Tavrin": Back and Skip at the top, the
// current step in the middle, the progress ring and the primary button at the foot, on the grain.
//
// Owns the flow; each step's widget is made anew whenever its step becomes current and goes when it
// stops being so. Skip and finishing set the completed flag and close the window; closing it any
// other way leaves the flag alone. Main thread only; everything in the environment must outlive it.
#pragma once

#include "TavrinMac/Onboarding/MacOnboardingView.h"
#include "TavrinMac/OnboardingQt/MacOnboardingPrimaryButton.h"
#include "TavrinMac/OnboardingQt/OnboardingEnvironment.h"

#include <QWidget>

#include <optional>

class QPushButton;
class QScrollArea;
class QToolButton;

namespace TavrinMac {

class MacOnboardingProgressRing;

class MacOnboardingWindow final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize contentSize { 720, 520 };

    explicit MacOnboardingWindow(OnboardingEnvironment environment, QWidget* parent = nullptr);
    ~MacOnboardingWindow() override;

    MacOnboardingView& flow() { return *m_flow; }
    // The current step's widget.
    QWidget* content() const { return m_content; }
    QToolButton& backButton() const { return *m_back; }
    QPushButton& skipButton() const { return *m_skip; }
    MacOnboardingPrimaryButton& primaryButton() const { return *m_primary; }
    MacOnboardingProgressRing& ring() const { return *m_ring; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void flowChanged();
    void refreshChrome();
    QWidget* makeContent(MacOnboardingView::Step step);

    OnboardingEnvironment m_environment;
    std::optional<MacOnboardingView> m_flow;
    std::optional<MacOnboardingView::Step> m_shownStep;
    QToolButton* m_back;
    QPushButton* m_skip;
    QScrollArea* m_contentPlace;
    QWidget* m_content = nullptr;
    MacOnboardingProgressRing* m_ring;
    MacOnboardingPrimaryButton* m_primary;
};

} // namespace TavrinMac
