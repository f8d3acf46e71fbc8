// PaneLayout.cpp - the scrolling column and the retiring of rebuilt rows.
#include "TavrinMac/ViewsQt/PaneLayout.h"

#include <QFrame>
#include <QLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace TavrinMac {

QVBoxLayout* PaneLayout::scrollingColumn(QWidget& pane, int spacing)
{
    auto* outer = new QVBoxLayout(&pane);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The pane's background (the window's paper or a grain surface behind the pane) shows through.
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(spacing);
    scroll->setWidget(content);
    return column;
}

void PaneLayout::retireItems(QLayout& layout, int keep)
{
    while (layout.count() > keep) {
        QLayoutItem* item = layout.takeAt(0);
        if (QWidget* old = item->widget()) {
            old->hide();
            old->setObjectName({});
            old->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            retireItems(*inner);
        }
        delete item;
    }
}

} // namespace TavrinMac
