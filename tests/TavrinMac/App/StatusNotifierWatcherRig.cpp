// StatusNotifierWatcherRig.cpp - the registry and the calls into items.
#include "StatusNotifierWatcherRig.h"

#include "Support/LoopPump.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

namespace Tavrin::Testing {

namespace {

    // An item registers with its bus name, or with a path on its own connection; both find it here.
    std::pair<QString, QString> serviceAndPath(const QString& item)
    {
        if (item.startsWith(QLatin1Char('/')))
            return { QString(), item };
        const qsizetype slash = item.indexOf(QLatin1Char('/'));
        if (slash > 0)
            return { item.left(slash), item.mid(slash) };
        return { item, QStringLiteral("/StatusNotifierItem") };
    }

} // namespace

StatusNotifierWatcherRig::StatusNotifierWatcherRig(const std::string& address)
    : m_bus(QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("test-watcher")))
{
    if (!m_bus.isConnected())
        return;
    m_ok = m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                   | QDBusConnection::ExportAllProperties)
        && m_bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

StatusNotifierWatcherRig::~StatusNotifierWatcherRig()
{
    m_bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    m_bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    QDBusConnection::disconnectFromBus(QStringLiteral("test-watcher"));
}

void StatusNotifierWatcherRig::RegisterStatusNotifierItem(const QString& service)
{
    m_items << service;
    Q_EMIT StatusNotifierItemRegistered(service);
}

void StatusNotifierWatcherRig::RegisterStatusNotifierHost(const QString&) { }

QVariant StatusNotifierWatcherRig::itemProperty(const QString& item, const QString& name)
{
    const auto [service, path] = serviceAndPath(item);
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.kde.StatusNotifierItem") << name;
    const QDBusMessage reply = m_bus.call(call, QDBus::BlockWithGui, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

bool StatusNotifierWatcherRig::activate(const QString& item, int x, int y)
{
    const auto [service, path] = serviceAndPath(item);
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
    call << x << y;
    return m_bus.call(call, QDBus::BlockWithGui, 5000).type() == QDBusMessage::ReplyMessage;
}

void StatusNotifierWatcherRig::pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }

bool StatusNotifierWatcherRig::pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    return Tavrin::Testing::pumpUntil(
        condition, [] { pump(); }, limit);
}

} // namespace Tavrin::Testing
