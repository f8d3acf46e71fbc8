// MacOnboardingPrimaryButton.cpp - the button's font, pressed look and fill.
#include "TavrinMac/OnboardingQt/MacOnboardingPrimaryButton.h"

#include "TavrinMac/Design/DesignTokenAliases.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/ShellQt/PressableStyle.h"

namespace TavrinMac {

using namespace DesignTokenAliases;

MacOnboardingPrimaryButton::MacOnboardingPrimaryButton(const DesignEnvironment& design, QWidget* parent)
    : QPushButton(parent)
    , m_design(design)
{
    setObjectName(QStringLiteral("primary"));
    setFont(design.font(bodyFont));
    setMinimumHeight(fontMetrics().height() + 24);
    PressableStyle { 0.97, 0.55 }.apply(*this, design);
}

void MacOnboardingPrimaryButton::setTitle(const QString& title, bool enabled)
{
    setText(title);
    setAccessibleName(text());
    setEnabled(enabled);
    const DesignEnvironment& design = m_design;
    design.followStyleSheet(*this, [&design, enabled] {
        return QStringLiteral(
            "QPushButton { color: %1; background: %2; border: none; border-radius: 4px; padding: 12px; }")
            .arg(design.color(inkInverse).name(QColor::HexArgb),
                design.color(ink, enabled ? 1 : 0.35).name(QColor::HexArgb));
    });
}

} // namespace TavrinMac
