// StatusNotifierWatcherRig.h - the tray host's registry on a test's session bus: it answers that a
// host is there, records the items that register, and reads and activates them.
//
// Lives in the test process, which must have a QCoreApplication; the bus is served while the test
// pumps Qt's events (pump()).
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <functional>
#include <string>

namespace Tavrin::Testing {

class StatusNotifierWatcherRig final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredStatusNotifierItems)

public:
    // Connects to the bus at `address` and takes the watcher's name there; ok() tells whether it did.
    explicit StatusNotifierWatcherRig(const std::string& address);
    ~StatusNotifierWatcherRig() override;

    bool ok() const { return m_ok; }
    bool isStatusNotifierHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList registeredStatusNotifierItems() const { return m_items; }

    // A property of a registered item ("IconName", "Title"...).
    QVariant itemProperty(const QString& item, const QString& name);
    // Calls the item's Activate(x, y), as a host does on a click.
    bool activate(const QString& item, int x, int y);

    static void pump();
    // Pumps until `condition` holds or `limit` of real time has passed (the session bus is served
    // meanwhile); returns the condition.
    static bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service);
    void RegisterStatusNotifierHost(const QString& service);

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QDBusConnection m_bus;
    QStringList m_items;
    bool m_ok = false;
};

} // namespace Tavrin::Testing
