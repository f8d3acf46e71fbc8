// PreferencesView.cpp - the switches, the login item, the device menu and the input-access poll.
#include "TavrinMac/Views/PreferencesView.h"
#include "TavrinMac/Views/LoginItemChoice.h"

#include "Platform/Async/SleepFor.h"
#include "Platform/Desktop/Session/LoginItem.h"
#include "Platform/Foundation/Localized.h"
#include "Platform/Foundation/Preferences.h"

#include <exception>

namespace TavrinMac {

using Platform::Desktop::LoginItem;
using Platform::Foundation::localized;

namespace {

    // The stored choices are found under these names. Renaming one orphans an existing choice, and
    // its getter then falls back to the default.
    constexpr std::string_view keyClickKey = "keyClickEnabled";
    constexpr std::string_view pillLivePreviewKey = "pillLivePreviewEnabled";
    constexpr std::string_view paragraphBreaksKey = "paragraphBreaksEnabled";

} // namespace

std::shared_ptr<PreferencesView> PreferencesView::create(Environment environment)
{
    // The constructor is private, so std::make_shared cannot reach it. The pane has to be owned by
    // a shared_ptr because appear() calls weak_from_this().
    return std::shared_ptr<PreferencesView>(new PreferencesView(std::move(environment)));
}

PreferencesView::PreferencesView(Environment environment)
    : m_environment(std::move(environment))
{
    // Only the status enabled reads as on; every other status shows the switch as off. The field
    // is set directly, because going through setLaunchAtLogin would try to register the item
    // during construction.
    m_launchAtLogin = m_environment.loginItem.status() == LoginItem::Status::enabled;
    m_audioDevices = MacAudioCaptureService::inputDevices(m_environment.audioBackend);
    m_selectedDeviceUID = MacAudioCaptureService::effectiveSelectedDeviceUID(
        m_environment.preferences, MacAudioCaptureService::inputDevices(m_environment.audioBackend));
    // An Environment without this callback counts as access not granted.
    m_isAccessibilityGranted = m_environment.isInputAccessGranted && m_environment.isInputAccessGranted();
}

PreferencesView::~PreferencesView() { m_pollTask.cancel(); }

void PreferencesView::changed()
{
    if (m_onChange)
        m_onChange();
}

const std::vector<PreferencesView::Section>& PreferencesView::sections()
{
    // Built once on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const std::vector<Section> all { Section::hotkey, Section::sound, Section::dictation, Section::recordingPill,
        Section::accessToType, Section::microphone, Section::startup };
    return all;
}

std::string PreferencesView::sectionTitle(Section section)
{
    // Without a default label, compilers can warn when a new Section has no title here. The empty
    // string after the switch is reached only by a value outside the enum.
    switch (section) {
    case Section::hotkey:
        return localized("Hotkey");
    case Section::sound:
        return localized("Sound");
    case Section::dictation:
        return localized("Dictation");
    case Section::recordingPill:
        return localized("Recording pill");
    case Section::accessToType:
        return localized("Access to type");
    case Section::microphone:
        return localized("Microphone");
    case Section::startup:
        return localized("Startup");
    }
    return {};
}

// A preference that was never stored reads as on. The paragraph-break switch does the same, while
// the live preview starts off.
bool PreferencesView::keyClickEnabled() const { return m_environment.preferences.flag(keyClickKey).value_or(true); }

void PreferencesView::setKeyClickEnabled(bool enabled)
{
    m_environment.preferences.setFlag(keyClickKey, enabled);
    changed();
}

bool PreferencesView::pillLivePreviewEnabled() const
{
    return m_environment.preferences.flag(pillLivePreviewKey).value_or(false);
}

void PreferencesView::setPillLivePreviewEnabled(bool enabled)
{
    m_environment.preferences.setFlag(pillLivePreviewKey, enabled);
    changed();
}

bool PreferencesView::paragraphBreaksEnabled() const
{
    return m_environment.preferences.flag(paragraphBreaksKey).value_or(true);
}

void PreferencesView::setParagraphBreaksEnabled(bool enabled)
{
    m_environment.preferences.setFlag(paragraphBreaksKey, enabled);
    changed();
}

void PreferencesView::setLaunchAtLogin(bool enabled)
{
    // This check also ends the mutual recursion with updateLoginItem. Suppose the switch goes from
    // false to true and the item reports false: setLaunchAtLogin(false) runs nested, stores false
    // and applies it. If false is reported again, it equals the field and the chain stops here.
    if (enabled == m_launchAtLogin)
        return;
    // Stored before updateLoginItem runs, since that call may set the field again through a nested
    // setLaunchAtLogin. Assigning afterwards would overwrite the corrected value.
    m_launchAtLogin = enabled;
    changed();
    updateLoginItem(enabled);
}

void PreferencesView::updateLoginItem(bool enabled)
{
    // An empty result means there is nothing to correct and the switch keeps the value just set.
    if (auto actual = applyLoginItemChoice(m_environment.loginItem, enabled))
        setLaunchAtLogin(*actual);
}

void PreferencesView::setShowDictionary(bool show)
{
    if (show == m_showDictionary)
        return;
    m_showDictionary = show;
    changed();
}

void PreferencesView::selectDevice(const std::string& uid)
{
    // Choosing the entry already selected writes nothing to the preferences and notifies nobody.
    if (uid == m_selectedDeviceUID)
        return;
    m_selectedDeviceUID = uid;
    MacAudioCaptureService::saveSelectedDeviceUID(m_environment.preferences, uid);
    changed();
}

// Reads the devices again, works out which one is in effect, tidies the stored choice and then
// notifies. The notification is unconditional because the list can differ even when the selection
// does not.
void PreferencesView::refreshAudioDevices()
{
    Platform::Foundation::Preferences& preferences = m_environment.preferences;
    m_audioDevices = MacAudioCaptureService::inputDevices(m_environment.audioBackend);
    const std::string effective = MacAudioCaptureService::effectiveSelectedDeviceUID(preferences, m_audioDevices);
    // A stored microphone that is no longer listed is forgotten, but only when devices are listed at
    // all: an empty list (the sound server not answering yet) says nothing about the stored one.
    const bool storedIsStale = effective == MacAudioCaptureService::defaultDeviceUID
        && preferences.contains(MacAudioCaptureService::selectedAudioInputUIDKey);
    const bool mayStore = !m_audioDevices.empty();
    // storedIsStale covers a case the comparison misses. Say an empty list earlier turned the
    // selection to "default" while a stored choice stayed in place. If a later, filled list still
    // lacks that device, effective equals the selection, yet the stored choice has to go; saving
    // "default" removes it.
    if (mayStore && (effective != m_selectedDeviceUID || storedIsStale))
        MacAudioCaptureService::saveSelectedDeviceUID(preferences, effective);
    // Taken over even when nothing may be stored, so the menu shows the device in effect while the
    // stored choice waits for a filled list.
    m_selectedDeviceUID = effective;
    changed();
}

void PreferencesView::setAccessibilityGranted(bool granted)
{
    // The poll calls this on every pass; without the check the pane would be told to redraw every
    // two seconds with nothing new.
    if (granted == m_isAccessibilityGranted)
        return;
    m_isAccessibilityGranted = granted;
    changed();
}

void PreferencesView::openAccessSettings()
{
    if (m_environment.openAccessSettings)
        m_environment.openAccessSettings();
}

void PreferencesView::requestAccessibility()
{
    if (m_environment.requestInputAccess)
        m_environment.requestInputAccess();
}

void PreferencesView::appear()
{
    refreshAudioDevices();
    // Cancels the poll of an earlier appear() first, so that two calls without a disappear()
    // between them do not leave two polls running.
    m_pollTask.cancel();
    // The task gets a weak reference, so polling does not keep the pane alive.
    m_pollTask = Platform::Async::startTask(m_environment.loop, weak_from_this(), pollAccessibility());
}

void PreferencesView::disappear() { m_pollTask.cancel(); }

Platform::Async::Task<void> PreferencesView::pollAccessibility()
{
    for (;;) {
        Platform::Async::TaskHandle self = co_await Platform::Async::currentTask();
        // Checked at the top of each pass, so a poll cancelled during its sleep does not touch the
        // pane's state if it is resumed.
        if (self.isCancelled())
            co_return;
        // Access is read before the sleep, so a pane that has just appeared does not wait two
        // seconds for its first reading.
        setAccessibilityGranted(m_environment.isInputAccessGranted && m_environment.isInputAccessGranted());
        co_await Platform::Async::sleepFor(m_environment.loop, pollInterval);
    }
}

std::string PreferencesView::versionText(
    const std::optional<std::string>& version, const std::optional<std::string>& build)
{
    // Each part falls back on its own: version "2.1" without a build number gives "2.1 (1)".
    return version.value_or("1.0") + " (" + build.value_or("1") + ")";
}

std::string PreferencesView::footerText() const
{
    return localized("tavrin %@", { versionText(m_environment.version, m_environment.buildNumber) });
}

} // namespace TavrinMac
