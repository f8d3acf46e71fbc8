// UpdaterService.h - software updates, which on Linux come from the distribution's package manager.
//
// The service stays unconfigured for the life of the process: no background check at start-up, a
// user's check request does nothing, nothing is ever downloaded or installed, and the preferences show
// no "Updates" section. Main thread only.
#pragma once

namespace TavrinMac {

class UpdaterService {
public:
    UpdaterService() = default;
    UpdaterService(const UpdaterService&) = delete;
    UpdaterService& operator=(const UpdaterService&) = delete;

    // Fixed at creation: false.
    bool isConfigured() const { return m_isConfigured; }
    // The start-up's background check: nothing while unconfigured.
    void checkForUpdatesInBackground();
    // The preferences' "Check for Updates…": nothing while unconfigured (the application is not even
    // brought forward).
    void checkForUpdates();
    // How many checks were started; always 0 here.
    int checksStarted() const { return m_checksStarted; }

private:
    const bool m_isConfigured = false;
    int m_checksStarted = 0;
};

} // namespace TavrinMac
