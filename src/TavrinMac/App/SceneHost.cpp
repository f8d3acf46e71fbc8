// SceneHost.cpp - making and showing the windows.
#include "TavrinMac/App/SceneHost.h"

#include "Platform/Foundation/Localized.h"
#include "TavrinMac/App/PaneFactory.h"

#include <QLabel>
#include <QVBoxLayout>

namespace TavrinMac {

namespace {

    QWidget* emptyWindow(const QString& title)
    {
        auto* window = new QWidget();
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(title);
        auto* layout = new QVBoxLayout(window);
        layout->addStretch(1);
        return window;
    }

} // namespace

SceneHost::SceneHost(MainWindowView::Environment mainWindow, OnboardingMaker makeOnboarding)
    : m_mainEnvironment(std::move(mainWindow))
    , m_makeOnboarding(std::move(makeOnboarding))
{
}

SceneHost::~SceneHost()
{
    delete m_main.data();
    delete m_onboarding.data();
    delete m_settings.data();
}

void SceneHost::openWindow(std::string_view identifier)
{
    if (identifier == "main") {
        if (!m_main) {
            m_main = new MainWindowView(m_mainEnvironment);
            m_main->setAttribute(Qt::WA_DeleteOnClose);
        }
        m_main->show();
        return;
    }
    if (identifier == "onboarding") {
        if (!m_onboarding && m_makeOnboarding) {
            m_onboarding = m_makeOnboarding();
            m_onboarding->setAttribute(Qt::WA_DeleteOnClose);
        } else if (!m_onboarding) {
            m_onboarding = emptyWindow(QString::fromStdString(Platform::Foundation::localized("Welcome to Tavrin")));
            m_onboarding->setObjectName(QStringLiteral("onboarding"));
            m_onboarding->resize(560, 420);
        }
        // Above every other window of the application (the popover's window without a tray), and
        // the one that takes the keys.
        m_onboarding->show();
        m_onboarding->raise();
        m_onboarding->activateWindow();
    }
}

void SceneHost::openSettings()
{
    if (!m_settings) {
        m_settings = emptyWindow(QString::fromStdString(Platform::Foundation::localized("Settings")));
        m_settings->setObjectName(QStringLiteral("settings"));
        m_settings->setFixedSize(settingsWidth, settingsHeight);
        if (PaneFactory* panes = m_mainEnvironment.panes) {
            auto* layout = static_cast<QVBoxLayout*>(m_settings->layout());
            layout->setContentsMargins(0, 0, 0, 0);
            delete layout->takeAt(0);
            layout->addWidget(panes->make(MainPane::settings, m_settings), 1);
        }
    }
    m_settings->show();
    m_mainEnvironment.placement.bringForward(*m_settings);
}

OpenWindowAction SceneHost::openWindowAction()
{
    return [this](std::string_view identifier) { openWindow(identifier); };
}

void SceneHost::openMainWindow(MainPane pane)
{
    TavrinMac::openMainWindow(pane, openWindowAction(), m_mainEnvironment.preferences, m_mainEnvironment.placement);
}

} // namespace TavrinMac
