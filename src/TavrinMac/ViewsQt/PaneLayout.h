// PaneLayout.h - the layouts several panes and steps are built from: a scrolling column, and rows that are
// rebuilt from their view's state.
#pragma once

class QLayout;
class QVBoxLayout;
class QWidget;

namespace TavrinMac {

namespace PaneLayout {

    // Fills `pane` with a frameless scroll area holding a column inset 24 pixels on every side, its items
    // `spacing` apart; returns the column.
    QVBoxLayout* scrollingColumn(QWidget& pane, int spacing);
    // Takes every item but the last `keep` out of `layout`, and all items of the layouts nested in them.
    // Their widgets are hidden and lose their object name at once, so lookups skip them, and are deleted
    // once the event at hand is handled: a row's button may be the one whose click got here.
    void retireItems(QLayout& layout, int keep = 0);

} // namespace PaneLayout

} // namespace TavrinMac
