// OnboardingLanguageStepWidget.cpp - the loading view and the language rows over the language step.
#include "TavrinMac/OnboardingQt/OnboardingLanguageStepWidget.h"

#include "Platform/Foundation/Localized.h"
#include "TavrinMac/Onboarding/OnboardingLanguageStep.h"
#include "TavrinMac/OnboardingQt/OnboardingEnvironment.h"
#include "TavrinMac/OnboardingQt/OnboardingParts.h"
#include "TavrinMac/OnboardingQt/OnboardingStepHeading.h"
#include "TavrinMac/Design/DesignTokenAliases.h"
#include "TavrinMac/ShellQt/ChangeRelay.h"
#include "TavrinMac/ViewsQt/PaneLayout.h"
#include "TavrinMac/ViewsQt/PaneText.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace TavrinMac {

using namespace DesignTokenAliases;
using Platform::Foundation::localized;

OnboardingLanguageStepWidget::OnboardingLanguageStepWidget(const OnboardingEnvironment& environment, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_step(OnboardingLanguageStep::create(environment.loop, *environment.engineManager))
{
    QVBoxLayout* column = OnboardingParts::readableColumn(*this, 0, 24, 0, 16);
    auto* heading
        = new OnboardingStepHeading(environment.design, PaneText::qt(localized(OnboardingLanguageStep::title)),
            PaneText::qt(localized(OnboardingLanguageStep::subtitle)));
    heading->setContentsMargins(24, 0, 24, 0);
    column->addWidget(heading);

    m_loading = new QWidget;
    auto* loading = new QVBoxLayout(m_loading);
    loading->setSpacing(12);
    loading->addStretch(1);
    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(96);
    spinner->setAccessibleName(PaneText::qt(localized(OnboardingLanguageStep::loadingText)));
    loading->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* loadingText = PaneText::label(
        environment.design, PaneText::qt(localized(OnboardingLanguageStep::loadingText)), bodyFont, inkTertiary);
    loadingText->setAlignment(Qt::AlignCenter);
    loading->addWidget(loadingText);
    loading->addStretch(1);
    column->addWidget(m_loading, 1);

    m_scroll = OnboardingParts::choiceList();
    m_list = m_scroll->widget();
    m_rows = qobject_cast<QVBoxLayout*>(m_list->layout());
    column->addWidget(m_scroll, 1);

    if (environment.engineChanges)
        connect(environment.engineChanges, &ChangeRelay::changed, this, &OnboardingLanguageStepWidget::refresh);
    refresh();
}

OnboardingLanguageStepWidget::~OnboardingLanguageStepWidget() { m_step->disappear(); }

bool OnboardingLanguageStepWidget::showsLoading() const { return !m_loading->isHidden(); }

QList<QAbstractButton*> OnboardingLanguageStepWidget::rows() const
{
    return m_list->findChildren<QAbstractButton*>(QStringLiteral("language"), Qt::FindDirectChildrenOnly);
}

void OnboardingLanguageStepWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_step->appear();
}

void OnboardingLanguageStepWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_step->disappear();
}

QAbstractButton* OnboardingLanguageStepWidget::languageRow(const LocaleRow& row)
{
    QAbstractButton* button = OnboardingParts::choiceRow(
        m_environment.design, PaneText::qt(row.name), PaneText::qt(row.identifier()), row.isSelected);
    button->setParent(m_list);
    button->setObjectName(QStringLiteral("language"));
    connect(button, &QAbstractButton::clicked, this, [this, row] {
        m_step->select(row);
        refresh();
    });
    return button;
}

void OnboardingLanguageStepWidget::refresh()
{
    PaneLayout::retireItems(*m_rows, 1);
    const std::vector<LocaleRow> rows = m_step->rows();
    m_loading->setHidden(!rows.empty());
    m_scroll->setHidden(rows.empty());
    QWidget* selected = nullptr;
    for (const LocaleRow& row : rows) {
        QAbstractButton* button = languageRow(row);
        m_rows->insertWidget(m_rows->count() - 1, button);
        if (row.isSelected)
            selected = button;
    }
    if (rows.empty()) {
        m_scrollPending = true;
        return;
    }
    if (!m_scrollPending || !selected)
        return;
    m_scrollPending = false;
    // Once laid out: the selected row in the middle of the list.
    QTimer::singleShot(0, this, [scroll = m_scroll, row = QPointer<QWidget>(selected)] {
        if (!row)
            return;
        const int middle = row->y() + row->height() / 2 - scroll->viewport()->height() / 2;
        scroll->verticalScrollBar()->setValue(middle);
    });
}

} // namespace TavrinMac
