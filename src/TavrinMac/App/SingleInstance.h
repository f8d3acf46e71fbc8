// SingleInstance.h - one Tavrin per session: the first start owns a name on the session bus; a second
// start asks the owner to bring its window forward and then ends.
//
// Main thread, with the QApplication in place. Without a session bus every start runs on its own.
#pragma once

#include <QObject>

#include <functional>

namespace TavrinMac {

class SingleInstance final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tavrin.Tavrin")

public:
    static constexpr const char* serviceName = "org.tavrin.Tavrin";
    static constexpr const char* objectPath = "/org/tavrin/Tavrin";

    enum class Role { first, second, alone };

    // Claims the name, or hands the request to its owner. `bringForward` runs on the main thread when
    // a later start asks; it is kept for the object's life.
    explicit SingleInstance(std::function<void()> bringForward, QObject* parent = nullptr);
    ~SingleInstance() override;

    Role role() const { return m_role; }

public Q_SLOTS:
    // Called over the bus by a later start.
    Q_SCRIPTABLE void Activate();

private:
    std::function<void()> m_bringForward;
    Role m_role = Role::alone;
};

} // namespace TavrinMac
