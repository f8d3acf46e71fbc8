// QtScreenInfo.cpp - QScreen geometry and QCursor behind the shell's screen seam.
#include "TavrinMac/ShellQt/QtScreenInfo.h"

#include <QCursor>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>

namespace TavrinMac {

namespace {

    Rect toRect(const QRect& rect)
    {
        return { double(rect.x()), double(rect.y()), double(rect.width()), double(rect.height()) };
    }

} // namespace

QtScreenInfo::QtScreenInfo()
    : m_context(std::make_unique<QObject>())
{
    for (QScreen* screen : QGuiApplication::screens())
        follow(screen);
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, m_context.get(), [this](QScreen* screen) {
        follow(screen);
        changed();
    });
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, m_context.get(), [this](QScreen*) { changed(); });
    QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, m_context.get(), [this](QScreen*) { changed(); });
}

QtScreenInfo::~QtScreenInfo() = default;

void QtScreenInfo::follow(QScreen* screen)
{
    QObject::connect(screen, &QScreen::geometryChanged, m_context.get(), [this] { changed(); });
    QObject::connect(screen, &QScreen::availableGeometryChanged, m_context.get(), [this] { changed(); });
    QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, m_context.get(), [this] { changed(); });
}

void QtScreenInfo::changed()
{
    if (m_onChanged)
        m_onChanged();
}

Screen QtScreenInfo::describe(const QScreen& screen)
{
    return { screen.name().toStdString(), toRect(screen.geometry()), toRect(screen.availableGeometry()),
        screen.devicePixelRatio() };
}

std::vector<Screen> QtScreenInfo::screens() const
{
    std::vector<Screen> result;
    for (const QScreen* screen : QGuiApplication::screens())
        result.push_back(describe(*screen));
    return result;
}

std::optional<Screen> QtScreenInfo::mainScreen() const
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return std::nullopt;
    return describe(*primary);
}

Point QtScreenInfo::pointerLocation() const
{
    const QPoint position = QCursor::pos();
    return { double(position.x()), double(position.y()) };
}

void QtScreenInfo::setOnScreensChanged(std::function<void()> callback) { m_onChanged = std::move(callback); }

} // namespace TavrinMac
