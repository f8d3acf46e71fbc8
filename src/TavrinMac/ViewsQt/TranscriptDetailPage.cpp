// TranscriptDetailPage.cpp - the transcript detail's widgets over its actions.
#include "TavrinMac/ViewsQt/TranscriptDetailPage.h"

#include "Platform/Foundation/Localized.h"
#include "TavrinMac/Shell/DesignTokenAliases.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/Views/TranscriptActions.h"
#include "TavrinMac/Views/TranscriptFormats.h"
#include "TavrinMac/ViewsQt/DeleteConfirmation.h"
#include "TavrinMac/ViewsQt/PaneText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace TavrinMac {

using namespace DesignTokenAliases;

// Builds the detail page for one transcript and wires its buttons to the shared actions object,
// which holds the copied and confirm-delete state. A click only calls into the actions; their
// change callback then runs refresh(), which brings the widgets in line with that state. The page
// deletes nothing itself: a confirmed delete leaves as the deleteConfirmed signal, and going back
// as backRequested.
TranscriptDetailPage::TranscriptDetailPage(std::shared_ptr<TranscriptActions> actions,
    const Platform::Locale::LocaleFormatter& formatter, const DesignEnvironment& design, QWidget* parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
{
    // Read only while the page is built: the metadata line and the body are set once, and
    // refresh() does not touch them.
    const Transcript& transcript = m_actions->transcript();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(16);

    auto* bar = new QHBoxLayout;
    m_back = new QPushButton(QStringLiteral("‹ ") + PaneText::localizedText("History"));
    m_back->setFlat(true);
    bar->addWidget(m_back);
    bar->addStretch();
    // Created without a text, since refresh() sets it according to the copied state.
    m_copy = new QPushButton;
    m_delete = new QPushButton(PaneText::localizedText("Delete"));
    bar->addWidget(m_copy);
    bar->addWidget(m_delete);
    column->addLayout(bar);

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
    // The stretch factor gives the scroll area all the height that the bar and the metadata line
    // leave over.
    column->addWidget(scroll, 1);

    connect(m_back, &QPushButton::clicked, this, &TranscriptDetailPage::backRequested);
    connect(m_copy, &QPushButton::clicked, this, [this] { m_actions->copyTranscript(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { m_actions->requestDelete(); });
    // The callback captures this page, so the destructor has to take it back. The direct refresh()
    // after it gives the copy button its first text and shows a confirmation that is already
    // pending.
    m_actions->setOnChange([this] { refresh(); });
    refresh();
}

// The actions are shared and can outlive the page; an empty callback keeps a later change from
// reaching a destroyed widget.
TranscriptDetailPage::~TranscriptDetailPage() { m_actions->setOnChange({}); }

QString TranscriptDetailPage::metadataText() const { return m_metadata->text(); }

QString TranscriptDetailPage::bodyText() const { return m_body->text(); }

// Runs on every change of the actions, whatever changed, so it must be harmless to repeat. The
// check of m_confirmation does that for the dialog: while one is held, another change, such as the
// copied state ending, opens no second one.
void TranscriptDetailPage::refresh()
{
    m_copy->setText(PaneText::localizedText(m_actions->showCopied() ? "Copied" : "Copy"));
    if (m_actions->confirmDelete() && !m_confirmation)
        m_confirmation = DeleteConfirmation::open(
            this, [this] { emit deleteConfirmed(); }, [this] { m_actions->cancelDelete(); });
}

} // namespace TavrinMac
