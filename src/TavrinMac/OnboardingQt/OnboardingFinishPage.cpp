// OnboardingFinishPage.cpp - the closing page's caps, line and login switch.
#include "TavrinMac/OnboardingQt/OnboardingFinishPage.h"

#include "Platform/Foundation/Localized.h"
#include "TavrinMac/Desktop/GlobalHotkeyService.h"
#include "TavrinMac/Onboarding/KeycapLabels.h"
#include "TavrinMac/Onboarding/MacOnboardingView.h"
#include "TavrinMac/OnboardingQt/KeycapRow.h"
#include "TavrinMac/OnboardingQt/OnboardingEnvironment.h"
#include "TavrinMac/OnboardingQt/OnboardingParts.h"
#include "TavrinMac/Design/DesignTokenAliases.h"
#include "TavrinMac/ShellQt/ChangeRelay.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/ViewsQt/PaneText.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace TavrinMac {

using namespace DesignTokenAliases;
using Platform::Foundation::localized;

OnboardingFinishPage::OnboardingFinishPage(
    const OnboardingEnvironment& environment, MacOnboardingView& flow, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_flow(flow)
{
    const DesignEnvironment& design = environment.design;
    QVBoxLayout* column = OnboardingParts::readableColumn(*this, 24, 0, 0, 16);
    column->addStretch(1);
    m_keycaps = new KeycapRow(design, false);
    column->addWidget(m_keycaps, 0, Qt::AlignHCenter);
    auto* line
        = PaneText::label(design, PaneText::qt(localized(MacOnboardingView::finishLine)), bodyFont, inkSecondary);
    line->setAlignment(Qt::AlignCenter);
    column->addWidget(line);
    column->addSpacing(16);
    m_login = new QCheckBox(PaneText::qt(localized(MacOnboardingView::loginSwitchTitle)));
    m_login->setFont(design.font(bodyFont));
    m_login->setAccessibleName(m_login->text());
    column->addWidget(m_login, 0, Qt::AlignHCenter);
    column->addStretch(1);

    connect(m_login, &QCheckBox::toggled, this, [this](bool on) { m_flow.setLaunchAtLogin(on); });
    if (environment.hotkeyChanges)
        connect(environment.hotkeyChanges, &ChangeRelay::changed, this, &OnboardingFinishPage::refresh);
    refresh();
}

void OnboardingFinishPage::refresh()
{
    const QSignalBlocker block(m_login);
    m_login->setChecked(m_flow.launchAtLogin());
    m_keycaps->setLabels(keycapLabels(m_environment.hotkeyService.effectiveBinding(), m_environment.keyboardLayout));
}

} // namespace TavrinMac
