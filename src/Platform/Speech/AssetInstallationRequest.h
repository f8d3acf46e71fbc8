// AssetInstallationRequest.h - a pending installation of a locale's speech data.
#pragma once

#include <exception>
#include <functional>

namespace Platform::Speech {

class AssetInstallationRequest {
public:
    virtual ~AssetInstallationRequest() = default;

    // Downloads and installs the data; `completion` runs on the main loop with null on success or the
    // failure. Main thread. The request must stay alive until the completion has run.
    virtual void downloadAndInstall(std::function<void(std::exception_ptr)> completion) = 0;
};

} // namespace Platform::Speech
