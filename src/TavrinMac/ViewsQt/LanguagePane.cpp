// LanguagePane.cpp - the language rows over the pane's behaviour.
#include "TavrinMac/ViewsQt/LanguagePane.h"

#include "Platform/Foundation/Localized.h"
#include "TavrinMac/Design/DesignTokenAliases.h"
#include "TavrinMac/ShellQt/ChangeRelay.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/Views/MacLanguageView.h"
#include "TavrinMac/ViewsQt/PaneLayout.h"
#include "TavrinMac/ViewsQt/PaneText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace TavrinMac {

using namespace DesignTokenAliases;

LanguagePane::LanguagePane(
    EngineManager& engineManager, ChangeRelay* engineChanges, const DesignEnvironment& design, QWidget* parent)
    : QWidget(parent)
    , m_language(std::make_unique<MacLanguageView>(engineManager))
    , m_design(design)
{
    QVBoxLayout* column = PaneLayout::scrollingColumn(*this, 12);
    column->addWidget(
        PaneText::label(design, PaneText::qt(Platform::Foundation::localized("Language")), titleFont, ink));
    m_header = PaneText::label(design, {}, metaFont, inkSecondary);
    column->addWidget(m_header);
    m_empty = PaneText::label(design, PaneText::qt(MacLanguageView::emptyStateText()), bodyFont, inkTertiary);
    column->addWidget(m_empty);
    m_list = new QWidget;
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    column->addWidget(m_list);
    column->addStretch();

    if (engineChanges)
        connect(engineChanges, &ChangeRelay::changed, this, &LanguagePane::refresh);
    refresh();
}

LanguagePane::~LanguagePane() = default;

QList<QPushButton*> LanguagePane::rowButtons() const
{
    return m_list->findChildren<QPushButton*>(QStringLiteral("language"), Qt::FindDirectChildrenOnly);
}

int LanguagePane::dividerCount() const
{
    return int(m_list->findChildren<QFrame*>(QStringLiteral("divider"), Qt::FindDirectChildrenOnly).size());
}

bool LanguagePane::showsEmptyState() const { return !m_empty->isHidden(); }

QString LanguagePane::headerText() const { return m_header->isHidden() ? QString() : m_header->text(); }

void LanguagePane::refresh()
{
    PaneLayout::retireItems(*m_rows);
    const std::optional<std::string> header = m_language->headerText();
    m_header->setText(header ? PaneText::qt(*header) : QString());
    m_header->setHidden(!header);
    const std::vector<LocaleRow> rows = m_language->rows();
    m_empty->setHidden(!rows.empty());
    for (const LocaleRow& row : rows) {
        auto* button = new QPushButton(m_list);
        button->setObjectName(QStringLiteral("language"));
        button->setFlat(true);
        button->setCheckable(true);
        button->setChecked(row.isSelected);
        button->setAccessibleName(PaneText::qt(row.name));
        button->setAccessibleDescription(PaneText::qt(row.identifier()));
        auto* line = new QHBoxLayout(button);
        line->setContentsMargins(12, 10, 12, 10);
        line->setSpacing(8);
        line->addWidget(PaneText::label(m_design, PaneText::qt(row.name), bodyFont, ink), 1);
        line->addWidget(PaneText::label(m_design, PaneText::qt(row.identifier()), metaFont, inkTertiary));
        auto* check = PaneText::label(m_design, QStringLiteral("✓"), iconFont, ink);
        check->setVisible(row.isSelected);
        check->setFixedWidth(check->sizeHint().width());
        line->addWidget(check);
        button->setMinimumHeight(line->sizeHint().height());
        m_rows->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, row] {
            m_language->select(row);
            refresh();
        });
        if (row.hasDividerBelow) {
            auto* divider = new QFrame(m_list);
            divider->setObjectName(QStringLiteral("divider"));
            divider->setFixedHeight(1);
            const DesignEnvironment& design = m_design;
            design.followStyleSheet(
                *divider, [&design] { return QStringLiteral("background: %1;").arg(design.color(hairline).name()); });
            m_rows->addWidget(divider);
        }
    }
}

} // namespace TavrinMac
