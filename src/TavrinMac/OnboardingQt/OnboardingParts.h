// OnboardingParts.h - the pieces several onboarding steps are built from: the readable column, the
// outlined card, the check mark with its word, and the rows of a choice list.
#pragma once

#include <QString>

class QAbstractButton;
class QFrame;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace TavrinMac {

class DesignEnvironment;

namespace OnboardingParts {

    // The widest a step's content grows; wider windows centre it.
    inline constexpr int readableWidth = 600;

    // Lays a column at most readableWidth wide, centred, into `owner`, its content inset `horizontal`
    // on both sides, `top` and `bottom`; returns the column's layout.
    QVBoxLayout* readableColumn(QWidget& owner, int horizontal, int top, int bottom, int spacing);
    // A card: the surface colour, a 1-pixel hairline outline and rounded corners.
    QFrame* card(const DesignEnvironment& design, int radius = 8);
    // The check mark and its word ("Allowed", "Ready", ...) in the success colour.
    QWidget* checkLabel(const DesignEnvironment& design, const QString& text);
    // A row of a choice list: the text, a check mark when selected, a hairline under it; the whole
    // row is the button.
    QAbstractButton* choiceRow(
        const DesignEnvironment& design, const QString& text, const QString& detail, bool selected);
    // A see-through scroll area for a choice list, without scroll bars. Its widget() holds the rows in a
    // QVBoxLayout inset 24 pixels left and right, which ends in a stretch: rows go in before it.
    QScrollArea* choiceList();

} // namespace OnboardingParts

} // namespace TavrinMac
