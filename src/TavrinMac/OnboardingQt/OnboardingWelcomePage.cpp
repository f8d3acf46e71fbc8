// OnboardingWelcomePage.cpp - the welcome page's column.
#include "TavrinMac/OnboardingQt/OnboardingWelcomePage.h"

#include "Platform/Foundation/Localized.h"
#include "TavrinMac/Onboarding/MacOnboardingView.h"
#include "TavrinMac/OnboardingQt/OnboardingParts.h"
#include "TavrinMac/Design/DesignTokenAliases.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/ShellQt/SymbolIcons.h"
#include "TavrinMac/ViewsQt/PaneText.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace TavrinMac {

using namespace DesignTokenAliases;
using Platform::Foundation::localized;

OnboardingWelcomePage::OnboardingWelcomePage(const DesignEnvironment& design, QWidget* parent)
    : QWidget(parent)
{
    QVBoxLayout* column = OnboardingParts::readableColumn(*this, 24, 0, 0, 8);
    column->addStretch(1);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("applicationIcon"));
    constexpr int iconSide = 96;
    const QIcon applicationIcon = QApplication::windowIcon();
    if (applicationIcon.isNull())
        SymbolIcons::showPixmap(*icon, design, "waveform.circle.fill", ink, iconSide);
    else
        icon->setPixmap(applicationIcon.pixmap(iconSide, iconSide));
    icon->setFixedSize(iconSide, iconSide);
    // Decoration: the word mark below names the application.
    icon->setAccessibleName({});
    icon->setFocusPolicy(Qt::NoFocus);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    auto* mark = PaneText::label(design, QStringLiteral("tavrin"), displayFont, ink);
    mark->setAlignment(Qt::AlignCenter);
    column->addWidget(mark);
    auto* line
        = PaneText::label(design, PaneText::qt(localized(MacOnboardingView::welcomeLine)), bodyFont, inkSecondary);
    line->setAlignment(Qt::AlignCenter);
    column->addWidget(line);
    column->addSpacing(16);
    auto* duration = PaneText::label(
        design, PaneText::qt(localized(MacOnboardingView::welcomeDuration)), captionFont, inkTertiary);
    duration->setAlignment(Qt::AlignCenter);
    column->addWidget(duration);
    column->addStretch(1);
}

} // namespace TavrinMac
