// MacOnboardingWindow.cpp - the window's chrome and the step widgets it makes.
#include "TavrinMac/OnboardingQt/MacOnboardingWindow.h"

#include "Platform/Foundation/Localized.h"
#include "TavrinMac/OnboardingQt/MacOnboardingProgressRing.h"
#include "TavrinMac/OnboardingQt/OnboardingFinishPage.h"
#include "TavrinMac/OnboardingQt/OnboardingHotkeyStepWidget.h"
#include "TavrinMac/OnboardingQt/OnboardingLanguageStepWidget.h"
#include "TavrinMac/OnboardingQt/OnboardingLiveTestStepWidget.h"
#include "TavrinMac/OnboardingQt/OnboardingMicrophoneStepWidget.h"
#include "TavrinMac/OnboardingQt/OnboardingModelStepWidget.h"
#include "TavrinMac/OnboardingQt/OnboardingParts.h"
#include "TavrinMac/OnboardingQt/OnboardingPermissionsStepWidget.h"
#include "TavrinMac/OnboardingQt/OnboardingWelcomePage.h"
#include "TavrinMac/Design/DesignTokenAliases.h"
#include "TavrinMac/ShellQt/ChangeRelay.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/ShellQt/GrainSurface.h"
#include "TavrinMac/ShellQt/PressableStyle.h"
#include "TavrinMac/ShellQt/SymbolIcons.h"
#include "TavrinMac/ViewsQt/PaneText.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace TavrinMac {

using namespace DesignTokenAliases;
using Platform::Foundation::localized;
using Step = MacOnboardingView::Step;

MacOnboardingWindow::MacOnboardingWindow(OnboardingEnvironment environment, QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
{
    DesignEnvironment& design = m_environment.design;
    setObjectName(QStringLiteral("onboarding"));
    setWindowTitle(PaneText::qt(localized("Welcome to Tavrin")));
    setFixedSize(contentSize);
    m_flow.emplace(MacOnboardingView::Environment {
        m_environment.preferences, m_environment.loginItem, m_environment.dictation.state, [this] { close(); } });

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QWidget;
    header->setFixedHeight(44 + 8);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(24, 8, 24, 0);
    m_back = new QToolButton;
    m_back->setObjectName(QStringLiteral("back"));
    m_back->setAutoRaise(true);
    m_back->setFixedSize(44, 44);
    SymbolIcons::showIcon(*m_back, design, "chevron.left", inkSecondary);
    m_back->setIconSize(QSize(SymbolIcons::pixelSize(iconFont), SymbolIcons::pixelSize(iconFont)));
    m_back->setAccessibleName(PaneText::qt(localized("Back")));
    m_back->setToolTip(m_back->accessibleName());
    PressableStyle { 0.85, 0.55 }.apply(*m_back, design);
    headerRow->addWidget(m_back);
    headerRow->addStretch(1);
    m_skip = new QPushButton(PaneText::qt(localized("Skip")));
    m_skip->setObjectName(QStringLiteral("skip"));
    m_skip->setFlat(true);
    m_skip->setFixedHeight(44);
    m_skip->setFont(design.font(bodyFont));
    m_skip->setAccessibleName(m_skip->text());
    design.followStyleSheet(*m_skip, [&design] {
        return QStringLiteral("QPushButton { color: %1; border: none; background: transparent; }")
            .arg(design.color(inkSecondary).name());
    });
    PressableStyle { 0.96, 0.55 }.apply(*m_skip, design);
    headerRow->addWidget(m_skip);
    stack->addWidget(header);

    // A step taller than its place (long texts, large fonts) scrolls rather than squeezing its texts.
    m_contentPlace = new QScrollArea;
    m_contentPlace->setWidgetResizable(true);
    m_contentPlace->setFrameShape(QFrame::NoFrame);
    m_contentPlace->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_contentPlace->setAutoFillBackground(false);
    m_contentPlace->viewport()->setAutoFillBackground(false);
    stack->addWidget(m_contentPlace, 1);

    auto* foot = new QWidget;
    auto* footCentring = new QHBoxLayout(foot);
    footCentring->setContentsMargins(0, 0, 0, 32);
    auto* bottomBar = new QWidget;
    bottomBar->setMaximumWidth(OnboardingParts::readableWidth);
    auto* bottomRow = new QHBoxLayout(bottomBar);
    bottomRow->setContentsMargins(24, 0, 24, 0);
    bottomRow->setSpacing(16);
    m_ring = new MacOnboardingProgressRing(design);
    bottomRow->addWidget(m_ring, 0, Qt::AlignVCenter);
    m_primary = new MacOnboardingPrimaryButton(design);
    bottomRow->addWidget(m_primary, 1, Qt::AlignVCenter);
    footCentring->addWidget(bottomBar, 1);
    stack->addWidget(foot);

    GrainSurface { 1 }.apply(*this, design);

    connect(m_back, &QToolButton::clicked, this, [this] { m_flow->goBack(); });
    connect(m_skip, &QPushButton::clicked, this, [this] { m_flow->skip(); });
    connect(m_primary, &QPushButton::clicked, this, [this] { m_flow->advance(); });
    if (m_environment.dictationChanges)
        connect(m_environment.dictationChanges, &ChangeRelay::changed, this, [this] { refreshChrome(); });
    m_flow->setOnChange([this] { flowChanged(); });
    flowChanged();
}

MacOnboardingWindow::~MacOnboardingWindow()
{
    m_flow->setOnChange({});
    // The steps (a replaced one may still await deletion) go before the flow and the environment
    // they hold.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

void MacOnboardingWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    raise();
    activateWindow();
}

void MacOnboardingWindow::flowChanged()
{
    const Step step = m_flow->currentStep();
    if (step != m_shownStep) {
        m_shownStep = step;
        // The old step goes once the event that changed the step is handled; it stays the window's
        // meanwhile, so it never outlives the environment it reads.
        if (QWidget* old = m_contentPlace->takeWidget()) {
            old->setParent(this);
            old->hide();
            old->deleteLater();
        }
        m_content = makeContent(step);
        if (auto* live = qobject_cast<OnboardingLiveTestStepWidget*>(m_content))
            connect(live, &OnboardingLiveTestStepWidget::stepChanged, this, [this] { refreshChrome(); });
        m_contentPlace->setWidget(m_content);
        m_content->setAutoFillBackground(false);
        if (!m_environment.design.reduceMotion()) {
            auto* fade = new QGraphicsOpacityEffect(m_content);
            m_content->setGraphicsEffect(fade);
            auto* animation = new QPropertyAnimation(fade, "opacity", m_content);
            animation->setDuration(int(standardAnimation.duration.count()));
            animation->setStartValue(0.0);
            animation->setEndValue(1.0);
            animation->setEasingCurve(QEasingCurve::InOutQuad);
            // Drawn plainly again once faded in.
            connect(animation, &QPropertyAnimation::finished, m_content,
                [content = m_content] { content->setGraphicsEffect(nullptr); });
            animation->start(QAbstractAnimation::DeleteWhenStopped);
        }
        m_content->show();
    } else if (auto* finish = qobject_cast<OnboardingFinishPage*>(m_content)) {
        finish->refresh();
    }
    refreshChrome();
}

void MacOnboardingWindow::refreshChrome()
{
    m_back->setVisible(m_flow->isBackShown());
    m_back->setEnabled(m_flow->isBackEnabled());
    m_skip->setVisible(m_flow->isSkipShown());
    m_skip->setEnabled(m_flow->isSkipEnabled());
    m_ring->setFraction(m_flow->progressFraction());
    m_primary->setTitle(PaneText::qt(localized(m_flow->primaryTitle())), m_flow->canContinue());
}

QWidget* MacOnboardingWindow::makeContent(Step step)
{
    switch (step) {
    case Step::welcome:
        return new OnboardingWelcomePage(m_environment.design, this);
    case Step::microphone:
        return new OnboardingMicrophoneStepWidget(m_environment, this);
    case Step::language:
        return new OnboardingLanguageStepWidget(m_environment, this);
    case Step::model:
        return new OnboardingModelStepWidget(m_environment, this);
    case Step::permissions:
        return new OnboardingPermissionsStepWidget(m_environment, this);
    case Step::hotkey:
        return new OnboardingHotkeyStepWidget(m_environment, this);
    case Step::liveTest:
        return new OnboardingLiveTestStepWidget(m_environment, m_flow->liveTestPassedBinding(), this);
    case Step::finish:
        return new OnboardingFinishPage(m_environment, *m_flow, this);
    }
    return new QWidget(this);
}

} // namespace TavrinMac
