// MacTranscriptDetailView.cpp - the transcript detail's widgets over its actions.
#include "TavrinMac/ViewsQt/MacTranscriptDetailView.h"

#include "Platform/Foundation/Localized.h"
#include "TavrinMac/Design/DesignTokenAliases.h"
#include "TavrinMac/ShellQt/BarDivider.h"
#include "TavrinMac/ShellQt/BarLabel.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/ShellQt/SegmentedBarChrome.h"
#include "TavrinMac/Views/TranscriptActions.h"
#include "TavrinMac/Views/TranscriptFormats.h"
#include "TavrinMac/ViewsQt/DeleteConfirmation.h"
#include "TavrinMac/ViewsQt/PaneText.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace TavrinMac {

using namespace DesignTokenAliases;

MacTranscriptDetailView::MacTranscriptDetailView(std::shared_ptr<TranscriptActions> actions,
    const Platform::Locale::LocaleFormatter& formatter, const DesignEnvironment& design, QWidget* parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
{
    const Transcript& transcript = m_actions->transcript();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(24, 16, 24, 0);
    column->setSpacing(16);
    outer->addLayout(column, 1);

    m_back = new QPushButton(QStringLiteral("‹ ") + PaneText::localizedText("History"));
    m_back->setFlat(true);
    column->addWidget(m_back, 0, Qt::AlignLeft);

    const QString separator = QStringLiteral(" · ");
    m_metadata = PaneText::label(design,
        PaneText::qt(TranscriptFormats::detailDate(formatter, transcript.createdAt())) + separator
            + PaneText::qt(TranscriptFormats::clockTime(formatter, transcript.createdAt())) + separator
            + PaneText::qt(TranscriptFormats::durationText(transcript.durationSeconds())) + separator
            + PaneText::qt(TranscriptFormats::wordsText(formatter, TranscriptFormats::wordCount(transcript.text()))),
        metaFont, inkTertiary);
    column->addWidget(m_metadata);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_body = PaneText::label(design, PaneText::qt(transcript.text()), readingFont, ink);
    m_body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    scroll->setWidget(m_body);
    column->addWidget(scroll, 1);

    // Copy and Delete along the bottom, as the popover's bar: symbol over caption, the label their
    // accessible name.
    auto* bar = new SegmentedBarChrome(design, this);
    m_copy = new BarButton(design, QStringLiteral("doc.on.doc"), PaneText::localizedText("Copy"),
        PaneText::localizedText("Copy"), inkSecondary, bar);
    m_delete = new BarButton(design, QStringLiteral("trash"), PaneText::localizedText("Delete"),
        PaneText::localizedText("Delete"), inkQuiet, bar);
    bar->addWidget(m_copy);
    bar->addWidget(new BarDivider(design, bar));
    bar->addWidget(m_delete);
    outer->addWidget(bar);

    connect(m_back, &QPushButton::clicked, this, &MacTranscriptDetailView::backRequested);
    connect(m_copy, &QAbstractButton::clicked, this, [this] { m_actions->copyTranscript(); });
    connect(m_delete, &QAbstractButton::clicked, this, [this] { m_actions->requestDelete(); });
    m_actions->setOnChange([this] { refresh(); });
    refresh();
}

MacTranscriptDetailView::~MacTranscriptDetailView() { m_actions->setOnChange({}); }

QString MacTranscriptDetailView::metadataText() const { return m_metadata->text(); }

QString MacTranscriptDetailView::bodyText() const { return m_body->text(); }

QString MacTranscriptDetailView::copyCaption() const { return m_copy->barLabel().caption().value_or(QString()); }

void MacTranscriptDetailView::refresh()
{
    const bool copied = m_actions->showCopied();
    BarLabel& copy = m_copy->barLabel();
    copy.setIcon(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    copy.setCaption(PaneText::localizedText(copied ? "Copied" : "Copy"));
    copy.setTint(copied ? successGreen : inkSecondary);
    if (m_actions->confirmDelete() && !m_confirmation)
        m_confirmation = DeleteConfirmation::open(
            this, [this] { emit deleteConfirmed(); }, [this] { m_actions->cancelDelete(); });
}

} // namespace TavrinMac
