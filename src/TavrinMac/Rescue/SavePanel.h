// SavePanel.h - asks the user where to save a file; implemented by the desktop shell, faked in tests.
//
// Main thread only. The question is asynchronous: the main loop keeps running while the panel is open.
#pragma once

#include "Platform/Async/Task.h"
#include "TavrinMac/Rescue/FileContentType.h"

#include <filesystem>
#include <optional>
#include <string>

namespace TavrinMac {

class SavePanel {
public:
    struct Request {
        // Shown in the name field.
        std::string suggestedName;
        // The only kind of file the panel offers.
        FileContentType contentType;
        bool canCreateDirectories = true;
    };

    virtual ~SavePanel();

    // Brings the application to the front and shows the panel. Returns the confirmed path (an absolute
    // file path carrying the content type's extension; the panel has already asked before replacing an
    // existing file), or nothing when the user dismissed it. Does not fail.
    virtual Platform::Async::Task<std::optional<std::filesystem::path>> chooseDestination(Request request) = 0;
};

} // namespace TavrinMac
