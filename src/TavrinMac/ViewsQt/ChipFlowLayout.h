// ChipFlowLayout.h - a layout that places its widgets like chips: left to right, a new row whenever the
// next would not fit, rows left-aligned from the top and chips centred in their row.
//
// The breaking and placing are ChipFlow's; this only feeds it the items' size hints. Main thread.
#pragma once

#include <QLayout>
#include <QList>

namespace TavrinMac {

class ChipFlowLayout final : public QLayout {
public:
    explicit ChipFlowLayout(int spacing, QWidget* parent = nullptr);
    ~ChipFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    QList<QLayoutItem*> m_items;
    int m_spacing;
};

} // namespace TavrinMac
