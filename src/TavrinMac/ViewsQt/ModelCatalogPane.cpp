// ModelCatalogPane.cpp - the catalogue's cards over its behaviour.
#include "TavrinMac/ViewsQt/ModelCatalogPane.h"

#include "Platform/Foundation/Localized.h"
#include "TavrinMac/Shell/DesignTokenAliases.h"
#include "TavrinMac/ShellQt/ChangeRelay.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/Views/CatalogRow.h"
#include "TavrinMac/Views/ModelCatalogView.h"
#include "TavrinMac/ViewsQt/ChipFlowLayout.h"
#include "TavrinMac/ViewsQt/PaneLayout.h"
#include "TavrinMac/ViewsQt/PaneText.h"
#include "TavrinMac/ViewsQt/TrackProgressStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace TavrinMac {

using namespace DesignTokenAliases;

namespace {
    const char* const engineProperty = "engineID";
} // namespace

ModelCatalogPane::ModelCatalogPane(std::shared_ptr<ModelCatalogView> catalog, ChangeRelay* engineChanges,
    const DesignEnvironment& design, QWidget* parent)
    : QWidget(parent)
    , m_catalog(std::move(catalog))
    , m_design(design)
    , m_trackStyle(std::make_unique<TrackProgressStyle>(design))
{
    QVBoxLayout* column = PaneLayout::scrollingColumn(*this, 16);
    column->addWidget(PaneText::label(design, PaneText::localizedText("Models"), titleFont, ink));
    m_empty = PaneText::label(design, PaneText::qt(ModelCatalogView::emptyStateText()), bodyFont, inkSecondary);
    column->addWidget(m_empty);
    m_cards = new QWidget;
    m_cardColumn = new QVBoxLayout(m_cards);
    m_cardColumn->setContentsMargins(0, 0, 0, 0);
    m_cardColumn->setSpacing(12);
    column->addWidget(m_cards);
    column->addStretch();

    if (engineChanges)
        connect(engineChanges, &ChangeRelay::changed, this, &ModelCatalogPane::refresh);
    connect(&design, &DesignEnvironment::appearanceChanged, this, &ModelCatalogPane::refresh);
    m_catalog->setOnChange([this] { refresh(); });
    refresh();
}

ModelCatalogPane::~ModelCatalogPane() { m_catalog->setOnChange({}); }

bool ModelCatalogPane::showsEmptyState() const { return !m_empty->isHidden(); }

QWidget* ModelCatalogPane::card(EngineID engine) const
{
    for (QWidget* card : m_cards->findChildren<QWidget*>(QStringLiteral("card"), Qt::FindDirectChildrenOnly))
        if (card->property(engineProperty).toInt() == int(engine))
            return card;
    return nullptr;
}

void ModelCatalogPane::refresh()
{
    m_empty->setHidden(!m_catalog->showsEmptyState());
    PaneLayout::retireItems(*m_cardColumn);
    for (const CatalogRow& row : m_catalog->rows())
        m_cardColumn->addWidget(makeCard(row));
}

QWidget* ModelCatalogPane::makeCard(const CatalogRow& row)
{
    const EngineID engine = row.info.id;
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("card"));
    card->setProperty(engineProperty, int(engine));
    card->setStyleSheet(QStringLiteral("QFrame#card { background: %1; border: %2px solid %3; border-radius: 12px; }")
                            .arg(m_design.color(surface).name(), QString::number(row.outlineWidth()),
                                m_design.color(row.isActive ? ink : hairline).name()));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    const auto named = [](QWidget* widget, const char* name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(named(PaneText::label(m_design, PaneText::qt(row.info.displayName), readingFont, ink), "title"));
    if (row.showsActivePill())
        top->addWidget(
            named(PaneText::label(m_design, PaneText::localizedText("Active"), captionFont, successText), "active"));
    top->addStretch();
    if (row.showsCheckMark())
        top->addWidget(named(PaneText::label(m_design, QStringLiteral("✓"), iconFont, ink), "check"));
    if (row.showsUseButton()) {
        auto* use = new QPushButton(PaneText::localizedText("Use"));
        connect(use, &QPushButton::clicked, this, [this, engine] { m_catalog->onActivate(engine); });
        top->addWidget(named(use, "use"));
    }
    if (row.showsDeleteButton()) {
        auto* remove = new QPushButton(PaneText::localizedText("Delete model"));
        connect(remove, &QPushButton::clicked, this, [this, engine] { m_catalog->onDelete(engine); });
        top->addWidget(named(remove, "delete"));
    }
    column->addLayout(top);

    auto* chips = new QWidget;
    auto* flow = new ChipFlowLayout(6, chips);
    for (const std::string& badge : row.badges())
        flow->addWidget(PaneText::label(m_design, PaneText::qt(badge), captionFont, inkSecondary));
    column->addWidget(chips);
    column->addWidget(PaneText::label(m_design, PaneText::qt(row.blurb()), metaFont, inkSecondary));
    if (const auto unsupported = row.unsupportedText())
        column->addWidget(
            named(PaneText::label(m_design, PaneText::qt(*unsupported), metaFont, errorText), "unsupported"));

    switch (row.actionLine()) {
    case CatalogRow::ActionLine::progress:
    case CatalogRow::ActionLine::preparing: {
        auto* line = new QHBoxLayout;
        auto* bar = new QProgressBar;
        bar->setStyle(m_trackStyle.get());
        bar->setTextVisible(false);
        bar->setRange(0, 1000);
        const double fraction = row.downloadProgress ? row.downloadProgress->fractionCompleted : 0.0;
        bar->setValue(std::isfinite(fraction) && fraction >= 0 && fraction <= 1 ? int(fraction * 1000) : 0);
        if (row.actionLine() == CatalogRow::ActionLine::preparing && !row.downloadProgress)
            bar->setRange(0, 0);
        line->addWidget(named(bar, "progress"), 1);
        line->addWidget(named(
            PaneText::label(m_design, PaneText::qt(row.progressText()), captionFont, inkSecondary), "progressText"));
        column->addLayout(line);
        break;
    }
    case CatalogRow::ActionLine::download: {
        auto* download = new QPushButton(PaneText::localizedText("Download"));
        connect(download, &QPushButton::clicked, this, [this, engine] { m_catalog->onDownload(engine); });
        column->addWidget(named(download, "download"), 0, Qt::AlignLeft);
        break;
    }
    case CatalogRow::ActionLine::none:
        break;
    }

    if (const auto error = row.errorText()) {
        auto* line = new QHBoxLayout;
        line->addWidget(named(PaneText::label(m_design, PaneText::qt(*error), metaFont, errorText), "error"), 1);
        if (row.showsTryAgain()) {
            auto* again = new QPushButton(PaneText::localizedText("Try Again"));
            connect(again, &QPushButton::clicked, this, [this, engine] { m_catalog->onDownload(engine); });
            line->addWidget(named(again, "tryAgain"));
        }
        column->addLayout(line);
    }
    return card;
}

} // namespace TavrinMac
