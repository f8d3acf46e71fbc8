// OnboardingStepHeading.h - the title and subtitle at the top of every onboarding step between the
// welcome and closing pages; the subtitle wraps onto as many lines as it needs.
#pragma once

#include <QWidget>

class QLabel;

namespace TavrinMac {

class DesignEnvironment;

class OnboardingStepHeading final : public QWidget {
    Q_OBJECT

public:
    OnboardingStepHeading(
        const DesignEnvironment& design, const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    QString title() const;
    QString subtitle() const;

private:
    QLabel* m_title;
    QLabel* m_subtitle;
};

} // namespace TavrinMac
