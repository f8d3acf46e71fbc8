// OnboardingWelcomePage.h - the first page of the first-launch window: the application's icon, the word
// mark, what Tavrin does in one line and how long the setup takes.
#pragma once

#include <QWidget>

namespace TavrinMac {

class DesignEnvironment;

class OnboardingWelcomePage final : public QWidget {
    Q_OBJECT

public:
    explicit OnboardingWelcomePage(const DesignEnvironment& design, QWidget* parent = nullptr);
};

} // namespace TavrinMac
