// SingleInstance.cpp - the bus name and the forwarded request.
#include "TavrinMac/App/SingleInstance.h"

#include "Platform/Foundation/Logger.h"
#include "TavrinMac/App/Log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace TavrinMac {

SingleInstance::SingleInstance(std::function<void()> bringForward, QObject* parent)
    : QObject(parent)
    , m_bringForward(std::move(bringForward))
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        AppLog::singleInstance().notice("No session bus: this start does not check for another one");
        return;
    }
    if (bus.registerService(QString::fromLatin1(serviceName))) {
        bus.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportScriptableSlots);
        m_role = Role::first;
        return;
    }
    if (!bus.interface()->isServiceRegistered(QString::fromLatin1(serviceName))) {
        AppLog::singleInstance().warning("The session bus refused the application's name");
        return;
    }
    m_role = Role::second;
    QDBusMessage request = QDBusMessage::createMethodCall(QString::fromLatin1(serviceName),
        QString::fromLatin1(objectPath), QString::fromLatin1(serviceName), QStringLiteral("Activate"));
    const QDBusMessage reply = bus.call(request, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage)
        AppLog::singleInstance().warning("The running Tavrin did not answer: " + reply.errorMessage().toStdString());
}

SingleInstance::~SingleInstance()
{
    if (m_role == Role::first) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QString::fromLatin1(objectPath));
        bus.unregisterService(QString::fromLatin1(serviceName));
    }
}

void SingleInstance::Activate()
{
    if (m_bringForward)
        m_bringForward();
}

} // namespace TavrinMac
