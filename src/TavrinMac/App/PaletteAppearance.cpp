// PaletteAppearance.cpp - reading the palette and following its changes.
#include "TavrinMac/App/PaletteAppearance.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace TavrinMac {

PaletteAppearance::PaletteAppearance()
    : m_isDark(darkFrom(std::nullopt, paletteIsDark()))
{
    QGuiApplication::instance()->installEventFilter(this);
}

PaletteAppearance::~PaletteAppearance()
{
    if (QCoreApplication* application = QGuiApplication::instance())
        application->removeEventFilter(this);
}

bool PaletteAppearance::paletteIsDark()
{
    return QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
}

bool PaletteAppearance::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QGuiApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
        const bool dark = darkFrom(std::nullopt, paletteIsDark());
        if (dark != m_isDark) {
            m_isDark = dark;
            if (m_onChange)
                m_onChange();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace TavrinMac
