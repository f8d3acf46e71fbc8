// OnboardingStepHeading.cpp - the heading's two labels.
#include "TavrinMac/OnboardingQt/OnboardingStepHeading.h"

#include "TavrinMac/Design/DesignTokenAliases.h"
#include "TavrinMac/ViewsQt/PaneText.h"

#include <QLabel>
#include <QVBoxLayout>

namespace TavrinMac {

using namespace DesignTokenAliases;

OnboardingStepHeading::OnboardingStepHeading(
    const DesignEnvironment& design, const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_title = PaneText::label(design, title, titleFont, ink);
    m_title->setObjectName(QStringLiteral("heading"));
    m_title->setAccessibleName(title);
    column->addWidget(m_title);
    m_subtitle = PaneText::label(design, subtitle, bodyFont, inkSecondary);
    m_subtitle->setAccessibleName(subtitle);
    column->addWidget(m_subtitle);
}

QString OnboardingStepHeading::title() const { return m_title->text(); }

QString OnboardingStepHeading::subtitle() const { return m_subtitle->text(); }

} // namespace TavrinMac
