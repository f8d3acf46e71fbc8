// BarSpinner.h - the small indeterminate progress indicator of the floating bar: a ring of fading ticks
// turning while shown. Main thread.
#pragma once

#include <QWidget>

class QTimer;

namespace TavrinMac {

class DesignEnvironment;

class BarSpinner final : public QWidget {
    Q_OBJECT

public:
    static constexpr int tickCount = 8;
    static constexpr int diameter = 16;

    explicit BarSpinner(const DesignEnvironment& environment, QWidget* parent = nullptr);

    // The tick drawn brightest now.
    int phase() const { return m_phase; }
    bool isSpinning() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    const DesignEnvironment& m_environment;
    QTimer* m_timer;
    int m_phase = 0;
};

} // namespace TavrinMac
