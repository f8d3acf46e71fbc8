// HistoryRowDelegate.h - draws the history list's entries: a day heading in the caption font, a
// dictation as its time and length over a two-line preview (the placeholder in a quieter ink), a
// divider as a hairline.
//
// Main thread; the design environment must outlive the delegate.
#pragma once

#include <QStyledItemDelegate>

namespace TavrinMac {

class DesignEnvironment;

class HistoryRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit HistoryRowDelegate(const DesignEnvironment& design, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const DesignEnvironment& m_design;
};

} // namespace TavrinMac
