// DesktopSettingsPortal.h - the desktop's settings as the settings portal publishes them on the session
// bus (org.freedesktop.portal.Settings), read once without waiting and followed live.
//
// Main thread. Until the first answer arrives, and when no portal runs, every value is absent; callers
// then fall back to their defaults. The values are the portal's own (a colour scheme is a uint32, a
// GNOME interface flag a bool).
#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QVariant>

#include <optional>

class QDBusVariant;

namespace TavrinMac {

class DesktopSettingsPortal final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static constexpr const char* interface = "org.freedesktop.portal.Settings";

    // Asks the portal on `bus` for the settings of `namespaces` and subscribes to their changes.
    DesktopSettingsPortal(const QDBusConnection& bus, const QStringList& namespaces, QObject* parent = nullptr);

    std::optional<QVariant> value(const QString& settingsNamespace, const QString& key) const;
    // True once the portal answered (or refused) the first read.
    bool hasAnswered() const { return m_answered; }

signals:
    // A setting of one of the namespaces changed, or the first read brought values.
    void settingsChanged();

private slots:
    void onSettingChanged(const QString& settingsNamespace, const QString& key, const QDBusVariant& value);

private:
    void subscribe(int attempt);
    void readAll();

    QDBusConnection m_bus;
    QStringList m_namespaces;
    QHash<QString, QVariant> m_values;
    bool m_answered = false;
};

} // namespace TavrinMac
