// BarDivider.h - the engraved line between two bar buttons: 2 pixels wide, a rule line beside a highlight
// line, as tall as the bar. Main thread.
#pragma once

#include <QWidget>

namespace TavrinMac {

class DesignEnvironment;

class BarDivider final : public QWidget {
    Q_OBJECT

public:
    static constexpr int barWidth = 2;

    explicit BarDivider(const DesignEnvironment& environment, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const DesignEnvironment& m_environment;
};

} // namespace TavrinMac
