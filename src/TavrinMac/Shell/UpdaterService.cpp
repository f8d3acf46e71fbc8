// UpdaterService.cpp - the unconfigured updater: every request is ignored without a message.
#include "TavrinMac/Shell/UpdaterService.h"

namespace TavrinMac {

void UpdaterService::checkForUpdatesInBackground()
{
    if (!m_isConfigured)
        return;
    ++m_checksStarted;
}

void UpdaterService::checkForUpdates()
{
    if (!m_isConfigured)
        return;
    ++m_checksStarted;
}

} // namespace TavrinMac
