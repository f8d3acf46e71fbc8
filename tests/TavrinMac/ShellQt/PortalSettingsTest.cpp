// PortalSettingsTest.cpp - appearance and accessibility settings from a settings portal on a private
// session bus, at start and when they change; without a portal the defaults hold.
#include "TavrinMac/ShellQt/PortalAccessibilitySettings.h"
#include "TavrinMac/ShellQt/PortalAppearance.h"

#include "Support/Desktop/DBusRig.h"
#include "Support/LoopPump.h"
#include "TavrinMac/ShellQt/DesktopSettingsPortal.h"
#include "WidgetTestRig.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

using namespace TavrinMac;

namespace {

// The portal's Settings interface over a table the test fills; SettingChanged when the test changes it.
class FakeSettingsPortal final : public QDBusVirtualObject {
public:
    explicit FakeSettingsPortal(const QString& address)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("fake-portal")))
    {
        m_bus.registerService(QString::fromLatin1(DesktopSettingsPortal::service));
        m_bus.registerVirtualObject(QString::fromLatin1(DesktopSettingsPortal::path), this);
    }
    ~FakeSettingsPortal() override { QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal")); }

    QMap<QString, QVariantMap> settings;

    void change(const QString& settingsNamespace, const QString& key, const QVariant& value)
    {
        settings[settingsNamespace][key] = value;
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(DesktopSettingsPortal::path),
            QString::fromLatin1(DesktopSettingsPortal::interface), QStringLiteral("SettingChanged"));
        signal << settingsNamespace << key << QVariant::fromValue(QDBusVariant(value));
        m_bus.send(signal);
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QStringLiteral("ReadAll"))
            return false;
        const QStringList wanted = message.arguments().value(0).toStringList();
        QDBusArgument all;
        all.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QVariantMap>());
        for (auto entry = settings.cbegin(); entry != settings.cend(); ++entry) {
            if (!wanted.contains(entry.key()))
                continue;
            all.beginMapEntry();
            all << entry.key() << entry.value();
            all.endMapEntry();
        }
        all.endMap();
        connection.send(message.createReply(QVariant::fromValue(all)));
        return true;
    }

private:
    QDBusConnection m_bus;
};

struct PortalRig {
    QApplication& application = Tavrin::Testing::widgetApplication();
    Tavrin::Testing::DBusRig session;
    std::unique_ptr<FakeSettingsPortal> portal;
    // The application's own connection: the session bus, here the private one.
    QDBusConnection client
        = (::setenv("DBUS_SESSION_BUS_ADDRESS", session.address().c_str(), 1), QDBusConnection::sessionBus());

    void startPortal() { portal = std::make_unique<FakeSettingsPortal>(QString::fromStdString(session.address())); }
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        return Tavrin::Testing::pumpUntil(
            done, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }, limit);
    }
};

} // namespace

TEST(PortalSettings, followTheColourSchemeAnimationsAndContrastAtStartAndWhenTheyChange)
{
    PortalRig rig;
    ASSERT_FALSE(rig.session.address().empty()) << "dbus-daemon did not start";
    rig.startPortal();
    rig.portal->settings["org.freedesktop.appearance"]["color-scheme"] = 1u;
    rig.portal->settings["org.gnome.desktop.interface"]["enable-animations"] = false;
    PortalAppearance appearance(rig.client);
    PortalAccessibilitySettings accessibility(rig.client);
    int appearanceChanges = 0;
    int accessibilityChanges = 0;
    appearance.setOnChange([&] { ++appearanceChanges; });
    accessibility.setOnChange([&] { ++accessibilityChanges; });
    ASSERT_TRUE(rig.pumpUntil([&] { return appearance.isDark() && accessibility.reduceMotion(); }));
    EXPECT_FALSE(accessibility.increasedContrast());
    EXPECT_FALSE(accessibility.reduceTransparency());

    rig.portal->change("org.freedesktop.appearance", "color-scheme", 2u);
    EXPECT_TRUE(rig.pumpUntil([&] { return !appearance.isDark(); })) << "prefer light";
    rig.portal->change("org.gnome.desktop.a11y.interface", "high-contrast", true);
    EXPECT_TRUE(rig.pumpUntil([&] { return accessibility.increasedContrast(); }));
    rig.portal->change("org.gnome.desktop.a11y.interface", "high-contrast", false);
    rig.portal->change("org.freedesktop.appearance", "contrast", 1u);
    // Both signals have arrived once the portal's next change has.
    rig.portal->change("org.freedesktop.appearance", "accent-color", 0u);
    DesktopSettingsPortal witness(rig.client, { "org.freedesktop.appearance" });
    ASSERT_TRUE(rig.pumpUntil([&] { return witness.value("org.freedesktop.appearance", "accent-color").has_value(); }));
    EXPECT_TRUE(accessibility.increasedContrast()) << "the portal's own contrast setting counts too";
    rig.portal->change("org.gnome.desktop.interface", "enable-animations", true);
    EXPECT_TRUE(rig.pumpUntil([&] { return !accessibility.reduceMotion(); }));
    EXPECT_FALSE(accessibility.reduceTransparency()) << "no such setting on this desktop";
    EXPECT_EQ(appearanceChanges, 2);
    EXPECT_GE(accessibilityChanges, 3);
}

TEST(PortalSettings, withoutAPortalTheDesktopsDefaultsHold)
{
    PortalRig rig;
    ASSERT_FALSE(rig.session.address().empty()) << "dbus-daemon did not start";
    PortalAppearance appearance(rig.client);
    PortalAccessibilitySettings accessibility(rig.client);
    DesktopSettingsPortal portal(rig.client, { "org.freedesktop.appearance" });
    ASSERT_TRUE(rig.pumpUntil([&] { return portal.hasAnswered(); }));
    EXPECT_EQ(appearance.isDark(), QGuiApplication::palette().color(QPalette::Window).lightness() < 128);
    EXPECT_FALSE(accessibility.reduceMotion());
    EXPECT_FALSE(accessibility.increasedContrast());
}
