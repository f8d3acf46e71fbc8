// SegmentedBarChrome.h - the frame of a segmented bar: a full-width row 64 pixels high, whatever the text
// size, with a double rule (rule over highlight, 1 pixel each) along its top edge.
//
// Holds the row of bar buttons and dividers; add them with addWidget(). Main thread.
#pragma once

#include <QWidget>

class QHBoxLayout;

namespace TavrinMac {

class DesignEnvironment;

class SegmentedBarChrome final : public QWidget {
    Q_OBJECT

public:
    static constexpr int barHeight = 64;
    static constexpr int ruleHeight = 2;

    explicit SegmentedBarChrome(const DesignEnvironment& environment, QWidget* parent = nullptr);

    // Appends a bar button or divider to the row (the row owns it).
    void addWidget(QWidget* widget);
    QHBoxLayout& row() const { return *m_row; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const DesignEnvironment& m_environment;
    QHBoxLayout* m_row;
};

} // namespace TavrinMac
