// BarButton.h - a large icon button of a segmented bar: a symbol with an optional caption in a 64-pixel
// cell, its accessible name the label.
//
// Looks pressed from the moment the pointer goes down on it until it is released, wherever that is; acts
// (clicked()) only on a click released inside. The "hapticsEnabled" and "keyClickEnabled" preferences
// give no feedback on this desktop, so a press makes no sound. Main thread.
#pragma once

#include "TavrinMac/Design/DynamicColor.h"

#include <QAbstractButton>

#include <optional>

namespace TavrinMac {

class BarLabel;
class DesignEnvironment;

class BarButton final : public QAbstractButton {
    Q_OBJECT

public:
    // `icon` is a symbol name; `label` the accessible name (not drawn); `tint` the resting colour.
    BarButton(const DesignEnvironment& environment, const QString& icon, const QString& label,
        std::optional<QString> caption, DynamicColor tint, QWidget* parent = nullptr);

    bool isPressed() const { return m_isPressed; }
    BarLabel& barLabel() const { return *m_label; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void pressedChanged(bool pressed);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    void setPressed(bool pressed);

    BarLabel* m_label;
    bool m_isPressed = false;
};

} // namespace TavrinMac
