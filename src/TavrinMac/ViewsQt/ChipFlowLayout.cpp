// ChipFlowLayout.cpp - chips placed by ChipFlow.
#include "TavrinMac/ViewsQt/ChipFlowLayout.h"

#include "TavrinMac/Shell/ChipFlow.h"

#include <QWidget>

#include <cmath>
#include <vector>

namespace TavrinMac {

namespace {
    std::vector<Size> chipSizes(const QList<QLayoutItem*>& items)
    {
        std::vector<Size> sizes;
        sizes.reserve(std::size_t(items.size()));
        for (const QLayoutItem* item : items) {
            const QSize hint = item->isEmpty() ? QSize(0, 0) : item->sizeHint();
            sizes.push_back(Size { double(hint.width()), double(hint.height()) });
        }
        return sizes;
    }
} // namespace

ChipFlowLayout::ChipFlowLayout(int spacing, QWidget* parent)
    : QLayout(parent)
    , m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

ChipFlowLayout::~ChipFlowLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void ChipFlowLayout::addItem(QLayoutItem* item) { m_items.push_back(item); }

QLayoutItem* ChipFlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem* ChipFlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QSize ChipFlowLayout::sizeHint() const
{
    const ChipFlow flow { double(m_spacing) };
    const Size size = flow.sizeThatFits(std::nullopt, chipSizes(m_items));
    return QSize(int(std::ceil(size.width)), int(std::ceil(size.height)));
}

QSize ChipFlowLayout::minimumSize() const
{
    QSize widest;
    for (const QLayoutItem* item : m_items)
        widest = widest.expandedTo(item->minimumSize());
    return widest;
}

int ChipFlowLayout::heightForWidth(int width) const
{
    const ChipFlow flow { double(m_spacing) };
    return int(std::ceil(flow.sizeThatFits(double(width), chipSizes(m_items)).height));
}

void ChipFlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const ChipFlow flow { double(m_spacing) };
    const std::vector<Size> sizes = chipSizes(m_items);
    const std::vector<Rect> frames = flow.placeSubviews(
        Rect { double(rect.x()), double(rect.y()), double(rect.width()), double(rect.height()) }, sizes);
    for (qsizetype index = 0; index < m_items.size() && std::size_t(index) < frames.size(); ++index) {
        const Rect& frame = frames[std::size_t(index)];
        m_items[index]->setGeometry(QRect(int(std::lround(frame.x)), int(std::lround(frame.y)),
            int(std::lround(frame.width)), int(std::lround(frame.height))));
    }
}

} // namespace TavrinMac
