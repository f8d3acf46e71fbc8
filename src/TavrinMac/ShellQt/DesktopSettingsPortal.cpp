// DesktopSettingsPortal.cpp - ReadAll at start, SettingChanged afterwards.
#include "TavrinMac/ShellQt/DesktopSettingsPortal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTimer>

namespace TavrinMac {

namespace {

    QString settingKey(const QString& settingsNamespace, const QString& key) { return settingsNamespace + '\n' + key; }

    // A value may arrive wrapped in D-Bus variants (older portals wrap once more); unwrap them all.
    QVariant unwrapped(QVariant value)
    {
        for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
            value = value.value<QDBusVariant>().variant();
        return value;
    }

} // namespace

DesktopSettingsPortal::DesktopSettingsPortal(const QDBusConnection& bus, const QStringList& namespaces, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
    , m_namespaces(namespaces)
{
    if (!m_bus.isConnected()) {
        m_answered = true;
        return;
    }
    readAll();
    subscribe(0);
}

void DesktopSettingsPortal::subscribe(int attempt)
{
    // Matched by path and interface, from whichever connection owns the portal's name now.
    const bool subscribed = m_bus.connect(QString(), QString::fromLatin1(path), QString::fromLatin1(interface),
        QStringLiteral("SettingChanged"), QStringLiteral("ssv"), this,
        SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    // A fresh connection may refuse the subscription until its first call was answered: ask again shortly,
    // then read everything once more so that no change made meanwhile is missed.
    if (!subscribed) {
        if (attempt < 40)
            QTimer::singleShot(std::chrono::milliseconds(50), this, [this, attempt] { subscribe(attempt + 1); });
        return;
    }
    if (attempt > 0)
        readAll();
}

void DesktopSettingsPortal::readAll()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
        QString::fromLatin1(interface), QStringLiteral("ReadAll"));
    call << m_namespaces;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        m_answered = true;
        const QDBusMessage reply = finished->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        const QDBusArgument all = reply.arguments().constFirst().value<QDBusArgument>();
        bool changed = false;
        all.beginMap();
        while (!all.atEnd()) {
            QString settingsNamespace;
            QVariantMap values;
            all.beginMapEntry();
            all >> settingsNamespace >> values;
            all.endMapEntry();
            for (auto entry = values.cbegin(); entry != values.cend(); ++entry) {
                // The portal answers in order with its signals, so the answer is never older than a change
                // that arrived before it.
                const QString key = settingKey(settingsNamespace, entry.key());
                const QVariant value = unwrapped(entry.value());
                if (m_values.value(key) != value || !m_values.contains(key)) {
                    m_values.insert(key, value);
                    changed = true;
                }
            }
        }
        all.endMap();
        if (changed)
            emit settingsChanged();
    });
}

std::optional<QVariant> DesktopSettingsPortal::value(const QString& settingsNamespace, const QString& key) const
{
    const auto found = m_values.constFind(settingKey(settingsNamespace, key));
    if (found == m_values.cend())
        return std::nullopt;
    return *found;
}

void DesktopSettingsPortal::onSettingChanged(
    const QString& settingsNamespace, const QString& key, const QDBusVariant& value)
{
    if (!m_namespaces.contains(settingsNamespace))
        return;
    m_values.insert(settingKey(settingsNamespace, key), unwrapped(value.variant()));
    emit settingsChanged();
}

} // namespace TavrinMac
