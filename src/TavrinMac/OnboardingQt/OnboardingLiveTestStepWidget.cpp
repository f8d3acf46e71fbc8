// OnboardingLiveTestStepWidget.cpp - the instructions, status and mock note window over the live test.
#include "TavrinMac/OnboardingQt/OnboardingLiveTestStepWidget.h"

#include "Platform/Foundation/Localized.h"
#include "TavrinMac/Desktop/GlobalHotkeyService.h"
#include "TavrinMac/Dictation/MacRecordingCoordinator.h"
#include "TavrinMac/Onboarding/KeycapLabels.h"
#include "TavrinMac/Onboarding/OnboardingLiveTestStep.h"
#include "TavrinMac/OnboardingQt/KeycapRow.h"
#include "TavrinMac/OnboardingQt/OnboardingEnvironment.h"
#include "TavrinMac/OnboardingQt/OnboardingParts.h"
#include "TavrinMac/OnboardingQt/OnboardingStepHeading.h"
#include "TavrinMac/Design/DesignTokenAliases.h"
#include "TavrinMac/ShellQt/ChangeRelay.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/ViewsQt/PaneText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace TavrinMac {

using namespace DesignTokenAliases;

OnboardingLiveTestStepWidget::OnboardingLiveTestStepWidget(
    const OnboardingEnvironment& environment, bool& passed, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_step(OnboardingLiveTestStep::create(environment.dictation, passed))
{
    const DesignEnvironment& design = environment.design;
    // In the readable width as the other steps are, so its heading lines up with theirs.
    QVBoxLayout* column = OnboardingParts::readableColumn(*this, 24, 24, 16, 16);
    column->addWidget(new OnboardingStepHeading(design, PaneText::localizedText(OnboardingLiveTestStep::title),
        PaneText::localizedText(OnboardingLiveTestStep::subtitle)));

    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    auto* instructions = new QVBoxLayout;
    instructions->setSpacing(16);
    auto* readAloud = new QVBoxLayout;
    readAloud->setSpacing(4);
    readAloud->addWidget(PaneText::label(design, PaneText::localizedText("Read this aloud"), captionFont, inkTertiary));
    readAloud->addWidget(
        PaneText::label(design, PaneText::localizedText("“Speaking is faster than typing.”"), titleFont, ink));
    instructions->addLayout(readAloud);
    auto* press = new QVBoxLayout;
    press->setSpacing(8);
    auto* pressRow = new QHBoxLayout;
    pressRow->setSpacing(8);
    auto* pressLabel = PaneText::label(design, PaneText::localizedText("Press"), bodyFont, inkSecondary);
    pressLabel->setWordWrap(false);
    pressRow->addWidget(pressLabel);
    m_keycaps = new KeycapRow(design, true);
    pressRow->addWidget(m_keycaps);
    pressRow->addStretch(1);
    press->addLayout(pressRow);
    press->addWidget(PaneText::label(
        design, PaneText::localizedText("Speak, then press it again to stop."), bodyFont, inkSecondary));
    instructions->addLayout(press);
    m_record = new QPushButton;
    m_record->setObjectName(QStringLiteral("record"));
    m_record->setFlat(true);
    m_record->setFont(design.font(metaFont));
    instructions->addWidget(m_record, 0, Qt::AlignLeft);
    auto* statusArea = new QWidget;
    statusArea->setFixedHeight(52);
    auto* status = new QVBoxLayout(statusArea);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(4);
    m_status = PaneText::label(design, {}, bodyFont, inkTertiary);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    status->addWidget(m_status);
    m_hint = PaneText::label(design, {}, metaFont, inkSecondary);
    m_hint->setObjectName(QStringLiteral("hint"));
    status->addWidget(m_hint);
    status->addStretch(1);
    instructions->addWidget(statusArea);
    instructions->addStretch(1);
    row->addLayout(instructions, 1);
    row->addWidget(noteWindow(), 1);
    column->addLayout(row, 1);

    connect(m_record, &QPushButton::clicked, this, [this] { m_step->toggleRecording(); });
    connect(m_field, &QPlainTextEdit::textChanged, this,
        [this] { m_step->setMockText(m_field->toPlainText().toStdString()); });
    if (environment.dictationChanges)
        connect(
            environment.dictationChanges, &ChangeRelay::changed, this, &OnboardingLiveTestStepWidget::dictationChanged);
    if (environment.hotkeyChanges)
        connect(environment.hotkeyChanges, &ChangeRelay::changed, this, &OnboardingLiveTestStepWidget::refresh);
    m_step->setOnChange([this] {
        refresh();
        emit stepChanged();
    });
    refresh();
}

OnboardingLiveTestStepWidget::~OnboardingLiveTestStepWidget()
{
    m_step->setOnChange({});
    m_step->endRehearsal();
}

QWidget* OnboardingLiveTestStepWidget::noteWindow()
{
    const DesignEnvironment& design = m_environment.design;
    QFrame* window = OnboardingParts::card(design, 12);
    auto* stack = new QVBoxLayout(window);
    stack->setContentsMargins(1, 1, 1, 1);
    stack->setSpacing(0);
    auto* titleBar = new QFrame;
    titleBar->setObjectName(QStringLiteral("titleBar"));
    design.followStyleSheet(*titleBar, [&design] {
        return QStringLiteral("QFrame#titleBar { border-bottom: 1px solid %1; }").arg(design.color(hairline).name());
    });
    auto* bar = new QHBoxLayout(titleBar);
    bar->setContentsMargins(12, 8, 12, 8);
    bar->setSpacing(4);
    for (int dot = 0; dot < 3; ++dot) {
        auto* circle = new QFrame;
        circle->setFixedSize(8, 8);
        design.followStyleSheet(*circle, [&design] {
            return QStringLiteral("background: %1; border-radius: 4px;").arg(design.color(hairline).name());
        });
        bar->addWidget(circle);
    }
    bar->addStretch(1);
    auto* title = PaneText::label(design, PaneText::localizedText("Notes"), captionFont, inkTertiary);
    title->setWordWrap(false);
    bar->addWidget(title);
    bar->addStretch(1);
    // Balances the dots so the title sits in the middle.
    bar->addSpacing(8 * 3 + 4 * 2);
    stack->addWidget(titleBar);
    m_field = new QPlainTextEdit;
    m_field->setObjectName(QStringLiteral("note"));
    m_field->setFrameShape(QFrame::NoFrame);
    m_field->setFont(design.font(readingFont));
    m_field->setPlaceholderText(PaneText::localizedText("The dictation lands here."));
    m_field->setAccessibleName(PaneText::localizedText("Notes"));
    m_field->document()->setDocumentMargin(8);
    m_field->viewport()->setAutoFillBackground(false);
    QPlainTextEdit* field = m_field;
    design.follow(*m_field, QStringLiteral("text"), [field, &design] {
        QPalette palette = field->palette();
        palette.setColor(QPalette::Text, design.color(ink));
        palette.setColor(QPalette::PlaceholderText, design.color(inkTertiary));
        field->setPalette(palette);
    });
    stack->addWidget(m_field, 1);
    return window;
}

QString OnboardingLiveTestStepWidget::statusText() const { return m_status->isHidden() ? QString() : m_status->text(); }

QString OnboardingLiveTestStepWidget::statusHint() const { return m_hint->isHidden() ? QString() : m_hint->text(); }

void OnboardingLiveTestStepWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_step->beginRehearsal();
    if (m_step->mockFieldFocused())
        m_field->setFocus(Qt::OtherFocusReason);
}

void OnboardingLiveTestStepWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_step->endRehearsal();
}

void OnboardingLiveTestStepWidget::dictationChanged(int property)
{
    if (property == int(MacRecordingCoordinator::Property::state))
        m_step->handleStateChange(m_environment.dictation.state());
    else
        refresh();
}

void OnboardingLiveTestStepWidget::refresh()
{
    const DesignEnvironment& design = m_environment.design;
    m_keycaps->setLabels(keycapLabels(m_environment.hotkeyService.effectiveBinding(), m_environment.keyboardLayout));
    m_record->setText(PaneText::localizedText(m_step->recordButtonTitle()));
    m_record->setAccessibleName(m_record->text());
    m_record->setEnabled(m_step->isRecordButtonEnabled());

    const std::optional<OnboardingLiveTestStep::Status> status = m_step->status();
    m_status->setHidden(!status);
    m_hint->setHidden(!status || status->hint.empty());
    if (status) {
        using Tone = OnboardingLiveTestStep::StatusTone;
        m_status->setText(PaneText::qt(status->text));
        PaneText::restyle(*m_status, design, bodyFont,
            status->tone == Tone::error         ? errorText
                : status->tone == Tone::success ? successText
                                                : inkTertiary);
        m_hint->setText(PaneText::qt(status->hint));
    }

    const QString mock = PaneText::qt(m_step->mockText());
    if (m_field->toPlainText() != mock) {
        const QSignalBlocker block(m_field);
        m_field->setPlainText(mock);
        m_field->moveCursor(QTextCursor::End);
    }
}

} // namespace TavrinMac
