// PopoverModel.cpp - record toggle, device refresh, menus and window actions of the tray popover.
#include "TavrinMac/Shell/PopoverModel.h"

#include "Platform/Async/MainLoop.h"
#include "Platform/Foundation/Localized.h"
#include "Platform/Foundation/Preferences.h"
#include "Platform/Locale/Locale.h"

namespace TavrinMac {

using Platform::Foundation::localized;

PopoverModel::PopoverModel(Environment environment)
    : m_environment(std::move(environment))
    , m_audioDevices(MacAudioCaptureService::inputDevices(m_environment.captureBackend))
    , m_selectedMicTag(MacAudioCaptureService::effectiveSelectedDeviceUID(
          m_environment.preferences, MacAudioCaptureService::inputDevices(m_environment.captureBackend)))
{
}

std::string PopoverModel::selectedLocaleIdentifier() const
{
    if (std::optional<std::string> stored = m_environment.preferences.string(selectedLocaleKey))
        return *stored;
    return m_environment.currentLocaleIdentifier ? m_environment.currentLocaleIdentifier()
                                                 : Platform::Locale::Locale::current().identifier();
}

bool PopoverModel::isRecording() const
{
    return m_environment.coordinator->state().kind() == RecordingState::Kind::recording;
}

std::string PopoverModel::recordButtonLabel() const
{
    return localized(isRecording() ? "Stop recording" : "Start recording");
}

void PopoverModel::toggleRecording()
{
    Platform::Locale::Locale locale(selectedLocaleIdentifier());
    if (isRecording()) {
        m_environment.coordinator->stopRecording(m_environment.modelContext);
        return;
    }
    m_environment.coordinator->startRecording(std::move(locale), m_environment.modelContext, std::nullopt);
}

void PopoverModel::refreshAudioDevices()
{
    m_audioDevices = MacAudioCaptureService::inputDevices(m_environment.captureBackend);
    // Without any device the list says nothing about the stored one: it may just be a failed query.
    if (m_audioDevices.empty())
        return;
    std::string effective
        = MacAudioCaptureService::effectiveSelectedDeviceUID(m_environment.preferences, m_audioDevices);
    if (effective != m_selectedMicTag) {
        m_selectedMicTag = effective;
        MacAudioCaptureService::saveSelectedDeviceUID(m_environment.preferences, effective);
    }
}

void PopoverModel::storedMicrophoneChanged()
{
    if (auto devices = MacAudioCaptureService::inputDevices(m_environment.captureBackend); !devices.empty())
        m_audioDevices = std::move(devices);
    m_selectedMicTag = MacAudioCaptureService::effectiveSelectedDeviceUID(m_environment.preferences, m_audioDevices);
}

std::vector<PopoverModel::MenuItem> PopoverModel::microphoneItems() const
{
    std::vector<MenuItem> items { { localized("System Default"),
        std::string(MacAudioCaptureService::defaultDeviceUID) } };
    for (const MacAudioCaptureService::AudioDevice& device : m_audioDevices)
        items.push_back({ device.name, device.uid });
    return items;
}

void PopoverModel::selectMicrophone(std::string tag)
{
    m_selectedMicTag = std::move(tag);
    MacAudioCaptureService::saveSelectedDeviceUID(m_environment.preferences, m_selectedMicTag);
}

std::vector<PopoverModel::MenuItem> PopoverModel::languageItems() const
{
    EngineManager& manager = m_environment.coordinator->engineManager();
    std::vector<MenuItem> items;
    for (const Platform::Locale::Locale& locale : manager.supportedLocales(manager.activeEngineID())) {
        std::string name = locale.displayName(locale);
        items.push_back({ name.empty() ? locale.identifier() : std::move(name), locale.identifier() });
    }
    return items;
}

std::string PopoverModel::selectedLanguageTag() const
{
    return m_environment.coordinator->engineManager().selectedLocale();
}

void PopoverModel::selectLanguage(const std::string& tag)
{
    m_environment.coordinator->engineManager().selectLocale(Platform::Locale::Locale(tag));
}

void PopoverModel::dismissAndOpen(MainPane pane)
{
    if (m_environment.dismiss)
        m_environment.dismiss();
    if (m_environment.openMainWindow)
        m_environment.openMainWindow(pane);
}

void PopoverModel::openSettingsWindow()
{
    if (m_environment.dismiss)
        m_environment.dismiss();
    m_environment.loop.post([activate = m_environment.activateApplication, open = m_environment.openSettings] {
        if (activate)
            activate();
        if (open)
            open();
    });
}

void PopoverModel::quit()
{
    if (m_environment.terminate)
        m_environment.terminate();
}

} // namespace TavrinMac
