// HistoryPane.cpp - the history list and the detail page over the pane's behaviour.
#include "TavrinMac/ViewsQt/HistoryPane.h"

#include "Platform/Foundation/Localized.h"
#include "TavrinMac/Design/DesignTokenAliases.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/ShellQt/SymbolIcons.h"
#include "TavrinMac/Views/TranscriptActions.h"
#include "TavrinMac/ViewsQt/DeleteConfirmation.h"
#include "TavrinMac/ViewsQt/HistoryListModel.h"
#include "TavrinMac/ViewsQt/HistoryRowDelegate.h"
#include "TavrinMac/ViewsQt/MacTranscriptDetailView.h"
#include "TavrinMac/ViewsQt/PaneText.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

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
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QListView::customContextMenuRequested, this,
        [this](const QPoint& at) { openRowMenu(m_list->indexAt(at).row(), m_list->viewport()->mapToGlobal(at)); });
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
    forgetUnlistedRowActions();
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
    m_detail = new MacTranscriptDetailView(std::move(actions), m_environment.formatter, m_design);
    connect(m_detail, &MacTranscriptDetailView::backRequested, this, &HistoryPane::showList);
    connect(m_detail, &MacTranscriptDetailView::deleteConfirmed, this, &HistoryPane::deleteOpened);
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

QMenu* HistoryPane::openRowMenu(int row, QPoint where)
{
    const std::optional<Transcript> transcript = m_model->transcriptAt(row);
    if (!transcript)
        return nullptr;
    delete m_rowMenu.data();
    m_rowMenu = new QMenu(this);
    m_rowMenu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu holds the row's actions weakly: a row gone from the list by then does nothing.
    const std::weak_ptr<TranscriptActions> weak = rowActions(*transcript);
    m_rowMenu->addAction(
        SymbolIcons::icon("doc.on.doc", m_design.color(ink)), PaneText::localizedText("Copy"), this, [weak] {
            if (const auto alive = weak.lock())
                alive->copyTranscript();
        });
    m_rowMenu->addSeparator();
    m_rowMenu->addAction(
        SymbolIcons::icon("trash", m_design.color(errorText)), PaneText::localizedText("Delete"), this, [weak] {
            if (const auto alive = weak.lock())
                alive->requestDelete();
        });
    m_rowMenu->popup(where);
    return m_rowMenu;
}

std::shared_ptr<TranscriptActions> HistoryPane::rowActions(const Transcript& transcript)
{
    std::shared_ptr<TranscriptActions>& actions = m_rowActions[transcript.id()];
    if (actions)
        return actions;
    actions = TranscriptActions::create({ m_loop, m_pasteboard, m_environment.store }, transcript);
    actions->setOnDeleteFailed([this](const std::string& message) { m_history->reportDeleteFailure(message); });
    actions->setOnChange([this, weak = std::weak_ptr<TranscriptActions>(actions)] {
        if (const auto alive = weak.lock())
            rowActionsChanged(alive);
    });
    return actions;
}

void HistoryPane::rowActionsChanged(const std::shared_ptr<TranscriptActions>& actions)
{
    m_model->setCopied(actions->transcript().id(), actions->showCopied());
    if (!actions->confirmDelete() || m_rowConfirmation)
        return;
    m_rowConfirmation = DeleteConfirmation::open(
        this,
        [this, actions] {
            // The actions stay alive through the reload that forgets the deleted row's.
            m_history->clearDeleteError();
            actions->deleteTranscript();
            m_history->reload();
        },
        [actions] { actions->cancelDelete(); });
}

void HistoryPane::forgetUnlistedRowActions()
{
    std::erase_if(m_rowActions, [this](const auto& entry) {
        const auto& transcripts = m_history->transcripts();
        return std::none_of(transcripts.begin(), transcripts.end(),
            [&](const Transcript& transcript) { return transcript.id() == entry.first; });
    });
}

} // namespace TavrinMac
