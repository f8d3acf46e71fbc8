// OnboardingModelStepWidget.cpp - the engine card over the model step.
#include "TavrinMac/OnboardingQt/OnboardingModelStepWidget.h"

#include "Platform/Foundation/Localized.h"
#include "TavrinMac/Onboarding/OnboardingModelStep.h"
#include "TavrinMac/OnboardingQt/OnboardingEnvironment.h"
#include "TavrinMac/OnboardingQt/OnboardingParts.h"
#include "TavrinMac/OnboardingQt/OnboardingStepHeading.h"
#include "TavrinMac/Design/DesignTokenAliases.h"
#include "TavrinMac/ShellQt/ChangeRelay.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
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
using Platform::Foundation::localized;

namespace {
    template <typename T> T* modelPart(T* widget, const char* name)
    {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    }
} // namespace

OnboardingModelStepWidget::OnboardingModelStepWidget(const OnboardingEnvironment& environment, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_step(OnboardingModelStep::create(environment.loop, environment.engineManager, environment.locale))
    , m_trackStyle(std::make_unique<TrackProgressStyle>(environment.design))
{
    const DesignEnvironment& design = environment.design;
    QVBoxLayout* column = OnboardingParts::readableColumn(*this, 24, 24, 0, 16);
    column->addWidget(new OnboardingStepHeading(
        design, PaneText::qt(localized(OnboardingModelStep::title)), PaneText::qt(localized(m_step->subtitle()))));
    QFrame* card = OnboardingParts::card(design);
    m_cardColumn = new QVBoxLayout(card);
    m_cardColumn->setContentsMargins(16, 16, 16, 16);
    m_cardColumn->setSpacing(8);
    column->addWidget(card);
    m_note = modelPart(PaneText::label(design, {}, bodyFont, inkSecondary), "note");
    column->addWidget(m_note);
    column->addWidget(modelPart(
        PaneText::label(design, PaneText::qt(localized(OnboardingModelStep::footnote)), metaFont, inkTertiary),
        "footnote"));
    column->addStretch(1);

    if (environment.engineChanges)
        connect(environment.engineChanges, &ChangeRelay::changed, this, &OnboardingModelStepWidget::refresh);
    m_step->setOnChange([this] { refresh(); });
    refresh();
}

OnboardingModelStepWidget::~OnboardingModelStepWidget() { m_step->setOnChange({}); }

void OnboardingModelStepWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_step->appear();
}

void OnboardingModelStepWidget::refresh()
{
    const DesignEnvironment& design = m_environment.design;
    PaneLayout::retireItems(*m_cardColumn);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    auto* text = new QVBoxLayout;
    text->setSpacing(8);
    QFont titleFace = design.font(readingFont);
    titleFace.setWeight(QFont::Medium);
    auto* title
        = modelPart(PaneText::label(design, PaneText::qt(localized(m_step->cardTitle())), readingFont, ink), "title");
    title->setFont(titleFace);
    text->addWidget(title);
    auto* badges = new QHBoxLayout;
    badges->setSpacing(8);
    for (const std::string& badge : m_step->badges()) {
        auto* chip
            = modelPart(PaneText::label(design, PaneText::qt(localized(badge)), captionFont, inkSecondary), "badge");
        chip->setWordWrap(false);
        chip->setContentsMargins(8, 4, 8, 4);
        // A style sheet of its own would keep the label's first colour: it names the colour too.
        design.followStyleSheet(*chip, [&design] {
            return QStringLiteral("QLabel { color: %1; border: 1px solid %2; border-radius: 10px; }")
                .arg(design.color(inkSecondary).name(), design.color(hairline).name());
        });
        badges->addWidget(chip);
    }
    badges->addStretch(1);
    text->addLayout(badges);
    text->addWidget(
        modelPart(PaneText::label(design, PaneText::qt(m_step->description()), bodyFont, inkSecondary), "description"));
    top->addLayout(text, 1);

    switch (m_step->action()) {
    case OnboardingModelStep::Action::done:
        top->addWidget(
            modelPart(OnboardingParts::checkLabel(design, PaneText::qt(localized(m_step->doneText()))), "done"), 0,
            Qt::AlignTop);
        break;
    case OnboardingModelStep::Action::busy:
        if (m_step->column() == OnboardingModelStep::Column::systemEngine) {
            auto* spinner = modelPart(new QProgressBar, "spinner");
            spinner->setRange(0, 0);
            spinner->setTextVisible(false);
            spinner->setFixedWidth(48);
            spinner->setAccessibleName(PaneText::qt(localized(m_step->buttonTitle())));
            top->addWidget(spinner, 0, Qt::AlignTop);
        } else {
            auto* progress = new QVBoxLayout;
            progress->setSpacing(4);
            auto* bar = modelPart(new QProgressBar, "progress");
            bar->setStyle(m_trackStyle.get());
            bar->setTextVisible(false);
            bar->setRange(0, 1000);
            const double fraction = m_step->progressFraction();
            bar->setValue(std::isfinite(fraction) && fraction >= 0 && fraction <= 1 ? int(fraction * 1000) : 0);
            bar->setFixedWidth(96);
            bar->setAccessibleName(PaneText::qt(localized(m_step->buttonTitle())));
            progress->addWidget(bar, 0, Qt::AlignRight);
            auto* percent
                = modelPart(PaneText::label(design, PaneText::qt(m_step->progressText()), captionFont, inkSecondary),
                    "progressText");
            percent->setAlignment(Qt::AlignRight);
            progress->addWidget(percent, 0, Qt::AlignRight);
            top->addLayout(progress);
        }
        break;
    case OnboardingModelStep::Action::button: {
        auto* button = modelPart(new QPushButton(PaneText::qt(localized(m_step->buttonTitle()))), "download");
        button->setAccessibleName(button->text());
        connect(button, &QPushButton::clicked, this, [this] { m_step->download(); });
        top->addWidget(button, 0, Qt::AlignTop);
        break;
    }
    }
    m_cardColumn->addLayout(top);

    if (const auto error = m_step->errorText()) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(modelPart(PaneText::label(design, PaneText::qt(*error), metaFont, errorText), "error"), 1);
        if (m_step->showsTryAgain()) {
            auto* again = modelPart(new QPushButton(PaneText::qt(localized("Try Again"))), "tryAgain");
            again->setFlat(true);
            again->setFont(design.font(metaFont));
            again->setAccessibleName(again->text());
            connect(again, &QPushButton::clicked, this, [this] { m_step->tryAgain(); });
            line->addWidget(again);
        }
        m_cardColumn->addLayout(line);
    }

    const std::optional<std::string> note = m_step->note();
    m_note->setHidden(!note);
    m_note->setText(note ? PaneText::qt(localized(*note)) : QString());
    PaneText::restyle(*m_note, design, bodyFont,
        m_step->column() == OnboardingModelStep::Column::systemEngine ? inkTertiary : inkSecondary);
}

} // namespace TavrinMac
