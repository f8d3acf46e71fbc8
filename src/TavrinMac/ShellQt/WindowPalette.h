// WindowPalette.h - every window of the application in the design's colours: paper behind, cards for
// fields, buttons and menus, ink for text, light or dark as the design environment says, followed live.
//
// Widgets that draw with the design tokens already follow the appearance; the rest (scroll areas,
// lists, check boxes, drop-down menus, the save dialog) draw with Qt's palette, which would otherwise
// stay the desktop's. Each window is given the palette as it is polished, unless it set one of its own;
// the application palette is left alone, so the desktop's light or dark still reads through it. Pop-ups
// (drop-down menus) are made opaque, so no part of them is left unpainted on a desktop without a
// compositor. Check boxes, radio buttons and scroll bars are drawn by ControlStyle, installed for the
// application while this object lives.
// One instance for the application, made after the QApplication; main thread only.
#pragma once

#include <QObject>
#include <QPalette>

namespace TavrinMac {

class DesignEnvironment;

class WindowPalette final : public QObject {
    Q_OBJECT

public:
    // `design` must outlive this object.
    explicit WindowPalette(const DesignEnvironment& design, QObject* parent = nullptr);
    ~WindowPalette() override;

    // The palette for the current appearance.
    static QPalette palette(const DesignEnvironment& design);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyToOpenWindows();

    const DesignEnvironment& m_design;
    // The menus' palette and the application's style before ours, given back when this object goes.
    QPalette m_menuPalette;
    QString m_styleName;
};

} // namespace TavrinMac
