// ModelCatalogPane.cpp - the catalogue's cards over its behaviour.
#include "TavrinMac/ViewsQt/ModelCatalogPane.h"

#include "Platform/Foundation/Localized.h"
#include "TavrinMac/Design/DesignTokenAliases.h"
#include "TavrinMac/ShellQt/ChangeRelay.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/ShellQt/SymbolIcons.h"
#include "TavrinMac/Views/CatalogRow.h"
#include "TavrinMac/Views/ModelCatalogView.h"
#include "TavrinMac/Views/ViewsTexts.h"
#include "TavrinMac/ViewsQt/ChipFlowLayout.h"
#include "TavrinMac/ViewsQt/PaneLayout.h"
#include "TavrinMac/ViewsQt/PaneText.h"
#include "TavrinMac/ViewsQt/TrackProgressStyle.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>
#include <set>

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
    // The "Models" header is the main window's, above the pane.
    QVBoxLayout* column = PaneLayout::scrollingColumn(*this, 16);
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
    // The cards are made again on every change (a download's progress, say); the list keeps its place.
    const Place place = leavePlace();
    m_empty->setHidden(!m_catalog->showsEmptyState());
    PaneLayout::retireItems(*m_cardColumn);
    std::set<EngineID> failed;
    std::optional<EngineID> newlyFailed;
    for (const CatalogRow& row : m_catalog->rows()) {
        m_cardColumn->addWidget(makeCard(row));
        if (row.errorText()) {
            failed.insert(row.info.id);
            if (!m_failed.contains(row.info.id))
                newlyFailed = row.info.id;
        }
    }
    m_failed = std::move(failed);
    returnToPlace(place);
    if (newlyFailed)
        revealError(*newlyFailed);
}

ModelCatalogPane::Place ModelCatalogPane::leavePlace()
{
    Place place;
    if (auto* scroll = findChild<QScrollArea*>())
        place.scrollPosition = scroll->verticalScrollBar()->value();
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !m_cards->isAncestorOf(focused))
        return place;
    for (QWidget* widget = focused; widget && widget != m_cards; widget = widget->parentWidget())
        if (widget->property(engineProperty).isValid())
            place.focusedCard = EngineID(widget->property(engineProperty).toInt());
    place.focusedControl = focused->objectName();
    // A focused control that goes would hand the focus on to the next card's control, and the list
    // would scroll to that; the pane holds it meanwhile.
    setFocus(Qt::OtherFocusReason);
    return place;
}

void ModelCatalogPane::returnToPlace(const Place& place)
{
    QWidget* card = place.focusedCard ? this->card(*place.focusedCard) : nullptr;
    QWidget* successor
        = card && !place.focusedControl.isEmpty() ? card->findChild<QWidget*>(place.focusedControl) : nullptr;
    if (successor && successor->focusPolicy() != Qt::NoFocus)
        successor->setFocus(Qt::OtherFocusReason);
    QPointer<QScrollArea> scroll = findChild<QScrollArea*>();
    if (!scroll)
        return;
    QMetaObject::invokeMethod(
        this,
        [scroll, position = place.scrollPosition] {
            // Once the new cards are laid out, and with them the scroll range.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            if (scroll)
                scroll->verticalScrollBar()->setValue(position);
        },
        Qt::QueuedConnection);
}

void ModelCatalogPane::revealError(EngineID engine)
{
    // A failure that lands below the fold is scrolled into view once the new cards are laid out.
    QMetaObject::invokeMethod(
        this,
        [this, engine] {
            auto* scroll = findChild<QScrollArea*>();
            QWidget* failedCard = card(engine);
            QWidget* error = failedCard ? failedCard->findChild<QWidget*>(QStringLiteral("error")) : nullptr;
            if (!scroll || !error)
                return;
            // The new cards' layouts first, and with them the scroll range.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            scroll->ensureWidgetVisible(error, 0, 16);
        },
        Qt::QueuedConnection);
}

QWidget* ModelCatalogPane::makeCard(const CatalogRow& row)
{
    const EngineID engine = row.info.id;
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("card"));
    card->setProperty(engineProperty, int(engine));
    card->setStyleSheet(QStringLiteral("QFrame#card { background: %1; border: %2px solid %3; border-radius: 8px; }")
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
    top->setSpacing(12);
    const EngineSymbol symbol = engineSymbol(engine);
    auto* icon = new QLabel;
    icon->setFixedWidth(28);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    icon->setPixmap(SymbolIcons::pixmap(
        symbol.name, m_design.color(symbol.color), SymbolIcons::pixelSize(iconFont), icon->devicePixelRatioF()));
    top->addWidget(named(icon, "symbol"), 0, Qt::AlignTop);

    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(4);
    QLabel* title = PaneText::label(m_design, PaneText::qt(row.info.displayName), readingFont, ink);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::Medium);
    title->setFont(titleFont);
    title->setWordWrap(false);
    heading->addWidget(named(title, "title"));
    if (row.showsActivePill())
        heading->addWidget(named(pill(PaneText::localizedText("Active"), successText,
                                     m_design.color(successGreen, 0.15), std::nullopt, 4, 2),
            "active"));
    heading->addStretch();
    text->addLayout(heading);
    text->addWidget(named(PaneText::label(m_design, PaneText::qt(row.blurb()), bodyFont, inkSecondary), "blurb"));
    auto* chips = new QWidget;
    auto* flow = new ChipFlowLayout(4, chips);
    for (const std::string& badge : row.badges())
        flow->addWidget(pill(PaneText::qt(badge), inkSecondary, m_design.color(inkInverse), hairline, 8, 4));
    text->addWidget(named(chips, "badges"));
    if (const auto unsupported = row.unsupportedText())
        text->addWidget(
            named(PaneText::label(m_design, PaneText::qt(*unsupported), metaFont, inkTertiary), "unsupported"));
    top->addLayout(text, 1);
    top->addSpacing(8);

    if (row.isInstalled) {
        auto* controls = new QHBoxLayout;
        controls->setSpacing(12);
        if (row.showsCheckMark()) {
            auto* check = new QLabel;
            check->setPixmap(SymbolIcons::pixmap("checkmark", m_design.color(successText),
                SymbolIcons::pixelSize(readingFont), check->devicePixelRatioF()));
            check->setAccessibleName(PaneText::localizedText("Active"));
            controls->addWidget(named(check, "check"));
        }
        if (row.showsUseButton()) {
            QPushButton* use = plainButton(PaneText::localizedText("Use"), metaFont, inkSecondary);
            connect(use, &QPushButton::clicked, this, [this, engine] { m_catalog->onActivate(engine); });
            controls->addWidget(named(use, "use"));
        }
        if (row.showsDeleteButton()) {
            QPushButton* remove = plainButton({}, metaFont, inkSecondary);
            remove->setIcon(SymbolIcons::icon("trash", m_design.color(errorText)));
            remove->setIconSize(QSize(16, 16));
            remove->setFixedSize(24, 24);
            remove->setAccessibleName(PaneText::localizedText("Delete model"));
            remove->setToolTip(remove->accessibleName());
            connect(remove, &QPushButton::clicked, this, [this, engine] { m_catalog->onDelete(engine); });
            controls->addWidget(named(remove, "delete"));
        }
        top->addLayout(controls);
        top->setAlignment(controls, Qt::AlignTop);
    }
    column->addLayout(top);

    switch (row.actionLine()) {
    case CatalogRow::ActionLine::progress:
    case CatalogRow::ActionLine::preparing: {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* bar = new QProgressBar;
        bar->setStyle(m_trackStyle.get());
        bar->setTextVisible(false);
        bar->setRange(0, 1000);
        bar->setFixedWidth(80);
        const double fraction = row.downloadProgress ? row.downloadProgress->fractionCompleted : 0.0;
        bar->setValue(std::isfinite(fraction) && fraction >= 0 && fraction <= 1 ? int(fraction * 1000) : 0);
        if (row.actionLine() == CatalogRow::ActionLine::preparing && !row.downloadProgress)
            bar->setRange(0, 0);
        line->addWidget(named(bar, "progress"));
        line->addWidget(named(
            PaneText::label(m_design, PaneText::qt(row.progressText()), captionFont, inkSecondary), "progressText"));
        line->addStretch();
        column->addLayout(line);
        break;
    }
    case CatalogRow::ActionLine::download: {
        QPushButton* download = plainButton(PaneText::localizedText("Download"), metaFont, inkSecondary);
        download->setIcon(SymbolIcons::icon("arrow.down.circle", m_design.color(inkSecondary)));
        download->setIconSize(QSize(14, 14));
        connect(download, &QPushButton::clicked, this, [this, engine] { m_catalog->onDownload(engine); });
        column->addWidget(named(download, "download"), 0, Qt::AlignLeft);
        break;
    }
    case CatalogRow::ActionLine::none:
        break;
    }

    if (const auto error = row.errorText()) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->setContentsMargins(32, 0, 0, 0);
        line->addWidget(named(PaneText::label(m_design, PaneText::qt(*error), metaFont, errorText), "error"), 1);
        if (row.showsTryAgain()) {
            QPushButton* again = plainButton(PaneText::localizedText("Try Again"), metaFont, inkSecondary);
            connect(again, &QPushButton::clicked, this, [this, engine] { m_catalog->onDownload(engine); });
            line->addWidget(named(again, "tryAgain"), 0, Qt::AlignTop);
        }
        column->addLayout(line);
    }
    return card;
}

ModelCatalogPane::EngineSymbol ModelCatalogPane::engineSymbol(EngineID engine)
{
    switch (engine) {
    case EngineID::appleSpeechAnalyzer:
        return { ViewsTexts::systemEngineSymbol, Palette::ink };
    case EngineID::ventriq:
        return { "diamond.fill", Palette::inkSecondary };
    case EngineID::parakeetTDT:
        return { "cpu.fill", Palette::inkSecondary };
    }
    return { "cpu.fill", Palette::inkSecondary };
}

QLabel* ModelCatalogPane::pill(const QString& text, const DynamicColor& color, const QColor& fill,
    std::optional<DynamicColor> outline, int horizontal, int vertical) const
{
    // A capsule: a label that never wraps, its corners half its height.
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(m_design.font(captionFont));
    const int height = label->fontMetrics().height() + 2 * vertical + (outline ? 2 : 0);
    label->setFixedHeight(height);
    label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border: %3; border-radius: %4px; "
                       "padding: %5px %6px; }")
            .arg(m_design.color(color).name(), fill.name(QColor::HexArgb),
                outline ? QStringLiteral("1px solid ") + m_design.color(*outline).name() : QStringLiteral("none"),
                QString::number(height / 2), QString::number(vertical), QString::number(horizontal)));
    return label;
}

QPushButton* ModelCatalogPane::plainButton(const QString& text, const FontToken& font, const DynamicColor& color) const
{
    // No bezel: the label alone, at least 24 pixels high.
    auto* button = new QPushButton(text);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(m_design.font(font));
    button->setMinimumHeight(24);
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 0 2px; }").arg(m_design.color(color).name()));
    return button;
}

} // namespace TavrinMac
