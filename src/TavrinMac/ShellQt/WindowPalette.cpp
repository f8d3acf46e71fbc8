// WindowPalette.cpp - the design's palette on every window as it is polished, and again when the
// appearance changes.
#include "TavrinMac/ShellQt/WindowPalette.h"

#include "TavrinMac/Design/Palette.h"
#include "TavrinMac/ShellQt/ControlStyle.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"

#include <QApplication>
#include <QEvent>
#include <QStyle>
#include <QWidget>

namespace TavrinMac {

namespace {

    // Marks a window whose palette came from here, so an appearance change may replace it.
    const char* const givenProperty = "tavrinWindowPalette";

    bool takesPalette(const QWidget& window)
    {
        return window.property(givenProperty).toBool() || !window.testAttribute(Qt::WA_SetPalette);
    }

} // namespace

WindowPalette::WindowPalette(const DesignEnvironment& design, QObject* parent)
    : QObject(parent)
    , m_design(design)
    , m_menuPalette(QApplication::palette("QMenu"))
    , m_styleName(QApplication::style()->name())
{
    QApplication::setStyle(new ControlStyle(m_design, m_styleName));
    qApp->installEventFilter(this);
    connect(&m_design, &DesignEnvironment::appearanceChanged, this, &WindowPalette::applyToOpenWindows);
    applyToOpenWindows();
}

WindowPalette::~WindowPalette()
{
    if (qApp) {
        qApp->removeEventFilter(this);
        QApplication::setPalette(m_menuPalette, "QMenu");
        if (!m_styleName.isEmpty())
            QApplication::setStyle(m_styleName);
    }
}

QPalette WindowPalette::palette(const DesignEnvironment& design)
{
    const QColor paper = design.color(Palette::paper);
    const QColor card = design.color(Palette::card);
    const QColor ink = design.color(Palette::ink);
    const QColor quiet = design.color(Palette::inkTertiary);
    // Qt derives the bevel shades (light, mid, dark, shadow) from the button and window colours.
    QPalette result(card, paper);
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        result.setColor(group, QPalette::WindowText, ink);
        result.setColor(group, QPalette::Text, ink);
        result.setColor(group, QPalette::ButtonText, ink);
        result.setColor(group, QPalette::BrightText, paper);
        result.setColor(group, QPalette::PlaceholderText, quiet);
        result.setColor(group, QPalette::Base, card);
        result.setColor(group, QPalette::AlternateBase, paper);
        result.setColor(group, QPalette::Highlight, design.color(Palette::inkSecondary));
        result.setColor(group, QPalette::HighlightedText, paper);
        result.setColor(group, QPalette::ToolTipBase, card);
        result.setColor(group, QPalette::ToolTipText, ink);
        result.setColor(group, QPalette::Link, ink);
        result.setColor(group, QPalette::LinkVisited, design.color(Palette::inkSecondary));
    }
    for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        result.setColor(QPalette::Disabled, role, quiet);
    result.setColor(QPalette::Disabled, QPalette::Base, paper);
    result.setColor(QPalette::Disabled, QPalette::Window, paper);
    result.setColor(QPalette::Disabled, QPalette::Button, card);
    return result;
}

bool WindowPalette::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::Polish || event->type() == QEvent::Show) && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // A drop-down menu's box is given the desktop's menu colours by its menu each time it opens: it
        // takes ours then, and paints every pixel (without a compositor a see-through pop-up shows black
        // where it paints nothing).
        const bool popup = widget->windowType() == Qt::Popup;
        if (popup) {
            widget->setAttribute(Qt::WA_TranslucentBackground, false);
            widget->setAutoFillBackground(true);
        }
        if (widget->isWindow() && (popup || (event->type() == QEvent::Polish && takesPalette(*widget)))) {
            widget->setPalette(palette(m_design));
            widget->setProperty(givenProperty, true);
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowPalette::applyToOpenWindows()
{
    const QPalette current = palette(m_design);
    // Menus and drop-down menus draw their items with the palette of the menu class; a class palette
    // leaves the application palette (the desktop's) as it is.
    QApplication::setPalette(current, "QMenu");
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!takesPalette(*window))
            continue;
        window->setPalette(current);
        window->setProperty(givenProperty, true);
    }
}

} // namespace TavrinMac
