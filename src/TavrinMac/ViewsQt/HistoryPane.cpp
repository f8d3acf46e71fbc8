// HistoryPane.cpp - the history list and the detail page over the pane's behaviour.
#include "TavrinMac/ViewsQt/HistoryPane.h"

#include "Platform/Foundation/Localized.h"
#include "TavrinMac/Shell/DesignTokenAliases.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/Views/TranscriptActions.h"
#include "TavrinMac/ViewsQt/HistoryListModel.h"
#include "TavrinMac/ViewsQt/HistoryRowDelegate.h"
#include "TavrinMac/ViewsQt/PaneText.h"
#include "TavrinMac/ViewsQt/TranscriptDetailPage.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace TavrinMac {

using namespace DesignTokenAliases;
using Platform::Foundation::localized;

HistoryPane::HistoryPane(MacHistoryView::Environment environment, Platform::Async::MainLoop& loop,
    Platform::Desktop::Pasteboard& pasteboard, const DesignEnvironment& design, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_loop(loop)
    , m_pasteboard(pasteboard)
    , m_design(design)
    , m_history(std::make_unique<MacHistoryView>(environment))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget;
    outer->addWidget(m_stack);

    auto* listPage = new QWidget;
    auto* column = new QVBoxLayout(listPage);
    column->setContentsMargins(24, 24, 24, 0);
    column->setSpacing(8);
    column->addWidget(PaneText::label(design, PaneText::qt(localized("History")), titleFont, ink));
    m_subtitle = PaneText::label(design, {}, metaFont, inkTertiary);
    column->addWidget(m_subtitle);
    m_error = PaneText::label(design, {}, metaFont, errorText);
    column->addWidget(m_error);
    m_empty = PaneText::label(design, PaneText::qt(localized("No recordings yet")), bodyFont, inkTertiary);
    m_empty->setAlignment(Qt::AlignCenter);
    column->addWidget(m_empty, 1);
    m_list = new QListView;
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setUniformItemSizes(false);
    m_list->setAccessibleName(PaneText::qt(localized("History")));
    m_model = new HistoryListModel(*m_history, environment.formatter, environment.now, this);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new HistoryRowDelegate(design, m_list));
    column->addWidget(m_list, 1);
    m_stack->addWidget(listPage);

    // What a selection of a record that is no longer listed opens: no detail, only the way back
    // (and why nothing is listed, when the store could not be read).
    m_missingPage = new QWidget;
    auto* missingColumn = new QVBoxLayout(m_missingPage);
    missingColumn->setContentsMargins(24, 16, 24, 24);
    missingColumn->setSpacing(16);
    m_missingBack = new QPushButton(QStringLiteral("‹ ") + PaneText::qt(localized("History")));
    m_missingBack->setFlat(true);
    missingColumn->addWidget(m_missingBack, 0, Qt::AlignLeft);
    m_missingError = PaneText::label(design, {}, metaFont, errorText);
    missingColumn->addWidget(m_missingError);
    missingColumn->addStretch(1);
    m_stack->addWidget(m_missingPage);
    connect(m_missingBack, &QPushButton::clicked, this, &HistoryPane::showList);

    connect(m_list, &QListView::activated, this, [this](const QModelIndex& index) { openRow(index.row()); });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { openRow(index.row()); });
    m_minuteTimer = new QTimer(this);
    m_minuteTimer->setInterval(relativeTimeRefreshMilliseconds);
    connect(m_minuteTimer, &QTimer::timeout, m_model, &HistoryListModel::refreshRelativeTimes);
    m_minuteTimer->start();

    m_history->setOnChange([this] { refresh(); });
    m_history->selection().setOnChange([pane = QPointer<HistoryPane>(this)] {
        if (pane)
            pane->followSelection();
    });
    m_history->reload();
}

HistoryPane::~HistoryPane() { m_history->setOnChange({}); }

QString HistoryPane::subtitleText() const { return m_subtitle->isHidden() ? QString() : m_subtitle->text(); }

QString HistoryPane::errorShown() const { return m_error->isHidden() ? QString() : m_error->text(); }

bool HistoryPane::showsEmptyState() const { return !m_empty->isHidden(); }

bool HistoryPane::showsMissingPage() const { return m_stack->currentWidget() == m_missingPage; }

QString HistoryPane::missingPageErrorText() const
{
    return m_missingError->isHidden() ? QString() : m_missingError->text();
}

void HistoryPane::reload() { m_history->reload(); }

void HistoryPane::refresh()
{
    m_model->reload();
    const std::optional<std::string> subtitle = m_history->subtitle();
    m_subtitle->setText(subtitle ? PaneText::qt(*subtitle) : QString());
    m_subtitle->setHidden(!subtitle);
    const std::optional<std::string>& error
        = m_history->deleteError() ? m_history->deleteError() : m_history->loadError();
    m_error->setText(error ? PaneText::qt(*error) : QString());
    m_error->setHidden(!error);
    const std::optional<std::string>& loadError = m_history->loadError();
    m_missingError->setText(loadError ? PaneText::qt(*loadError) : QString());
    m_missingError->setHidden(!loadError);
    m_empty->setHidden(!m_history->isEmpty());
    m_list->setHidden(m_history->isEmpty());
    followSelection();
}

void HistoryPane::followSelection()
{
    if (!m_history->selectedTranscriptID()) {
        closeDetail();
        return;
    }
    const std::optional<Transcript> selected = m_history->selectedTranscript();
    if (!selected) {
        // The record went away elsewhere: an empty page, the selection kept until the way back.
        closeDetail();
        m_stack->setCurrentWidget(m_missingPage);
        return;
    }
    if (m_detail && m_detail->actions().transcript().id() == selected->id())
        return;
    closeDetail();
    openDetail(*selected);
}

void HistoryPane::openRow(int row)
{
    const std::optional<Transcript> transcript = m_model->transcriptAt(row);
    if (!transcript)
        return;
    m_history->clearDeleteError();
    m_history->setSelectedTranscriptID(transcript->id());
}

void HistoryPane::openDetail(const Transcript& transcript)
{
    auto actions = TranscriptActions::create({ m_loop, m_pasteboard, m_environment.store }, transcript);
    actions->setOnDeleteFailed([this](const std::string& message) { m_history->reportDeleteFailure(message); });
    m_detail = new TranscriptDetailPage(std::move(actions), m_environment.formatter, m_design);
    connect(m_detail, &TranscriptDetailPage::backRequested, this, &HistoryPane::showList);
    connect(m_detail, &TranscriptDetailPage::deleteConfirmed, this, &HistoryPane::deleteOpened);
    m_stack->addWidget(m_detail);
    m_stack->setCurrentWidget(m_detail);
}

void HistoryPane::showList()
{
    closeDetail();
    m_history->setSelectedTranscriptID(std::nullopt);
}

void HistoryPane::closeDetail()
{
    m_stack->setCurrentIndex(0);
    if (m_detail) {
        // The page may be the one whose signal got here: it goes once the event is handled.
        m_stack->removeWidget(m_detail);
        m_detail->deleteLater();
        m_detail = nullptr;
    }
}

void HistoryPane::deleteOpened()
{
    if (!m_detail)
        return;
    const std::shared_ptr<TranscriptActions> actions = m_detail->actions().shared_from_this();
    // Done or not, the list shows what the store holds, and a failure above it. Leaving the detail
    // first keeps the record's going from opening the empty page on the way.
    showList();
    actions->deleteTranscript();
    m_history->reload();
}

} // namespace TavrinMac
