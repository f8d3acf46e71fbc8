// OnboardingParts.cpp - the shared pieces of the onboarding steps.
#include "TavrinMac/OnboardingQt/OnboardingParts.h"

#include "TavrinMac/Design/DesignTokenAliases.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"
#include "TavrinMac/ShellQt/PressableStyle.h"
#include "TavrinMac/ShellQt/SymbolIcons.h"
#include "TavrinMac/ViewsQt/PaneText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace TavrinMac::OnboardingParts {

using namespace DesignTokenAliases;

QVBoxLayout* readableColumn(QWidget& owner, int horizontal, int top, int bottom, int spacing)
{
    auto* centring = new QHBoxLayout(&owner);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget;
    column->setMaximumWidth(readableWidth);
    centring->addStretch(0);
    centring->addWidget(column, 1);
    centring->addStretch(0);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(horizontal, top, horizontal, bottom);
    layout->setSpacing(spacing);
    return layout;
}

QFrame* card(const DesignEnvironment& design, int radius)
{
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("card"));
    design.followStyleSheet(*frame, [&design, radius] {
        return QStringLiteral("QFrame#card { background: %1; border: 1px solid %2; border-radius: %3px; }")
            .arg(design.color(surface).name(), design.color(hairline).name(), QString::number(radius));
    });
    return frame;
}

QWidget* checkLabel(const DesignEnvironment& design, const QString& text)
{
    auto* granted = new QWidget;
    granted->setObjectName(QStringLiteral("granted"));
    auto* row = new QHBoxLayout(granted);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* mark = new QLabel;
    const int side = SymbolIcons::pixelSize(smallIconFont);
    SymbolIcons::showPixmap(*mark, design, "checkmark", successText, side);
    mark->setAccessibleName(QStringLiteral("✓"));
    row->addWidget(mark);
    auto* word = PaneText::label(design, text, bodyFont, successText);
    word->setWordWrap(false);
    row->addWidget(word);
    return granted;
}

QAbstractButton* choiceRow(const DesignEnvironment& design, const QString& text, const QString& detail, bool selected)
{
    auto* button = new QPushButton;
    button->setFlat(true);
    button->setCheckable(true);
    button->setChecked(selected);
    button->setAccessibleName(text);
    if (!detail.isEmpty())
        button->setAccessibleDescription(detail);
    // The row's style sheet reaches its labels too and would give them the desktop's text colour (dark
    // on the dark paper): it names their colours itself.
    const DynamicColor nameColor = selected ? ink : inkSecondary;
    design.followStyleSheet(*button, [&design, nameColor] {
        return QStringLiteral("QPushButton { border: none; border-bottom: 1px solid %1; background: "
                              "transparent; text-align: left; } QLabel#choiceName { color: %2; } "
                              "QLabel#choiceDetail { color: %3; }")
            .arg(design.color(hairline).name(), design.color(nameColor).name(), design.color(inkTertiary).name());
    });
    auto* line = new QHBoxLayout(button);
    line->setContentsMargins(0, 12, 0, 12);
    line->setSpacing(12);
    auto* name = PaneText::label(design, text, bodyFont, nameColor);
    name->setObjectName(QStringLiteral("choiceName"));
    name->setWordWrap(false);
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(name);
    if (!detail.isEmpty()) {
        auto* identifier = PaneText::label(design, detail, captionFont, inkTertiary);
        identifier->setObjectName(QStringLiteral("choiceDetail"));
        identifier->setWordWrap(false);
        identifier->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(identifier);
    }
    line->addStretch(1);
    if (selected) {
        auto* mark = new QLabel;
        mark->setObjectName(QStringLiteral("checkmark"));
        SymbolIcons::showPixmap(*mark, design, "checkmark", ink, SymbolIcons::pixelSize(smallIconFont));
        mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(mark);
    }
    button->setMinimumHeight(line->sizeHint().height());
    PressableStyle { 0.98, 0.5 }.apply(*button, design);
    return button;
}

QScrollArea* choiceList()
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(24, 0, 24, 0);
    rows->setSpacing(0);
    rows->addStretch(1);
    scroll->setWidget(list);
    return scroll;
}

} // namespace TavrinMac::OnboardingParts
