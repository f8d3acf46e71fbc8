// TranscriptSelection.h - which transcript's detail the history pane shows, as one value shared by
// its owner (the main window) and the pane: both read and write it, and every change that alters it
// reaches the one listener, the pane that shows it.
//
// Main thread only. Shared ownership, so a pane deleted after its window (or the other way round)
// never reaches a dead value.
#pragma once

#include "Platform/Foundation/Uuid.h"

#include <functional>
#include <optional>
#include <utility>

namespace TavrinMac {

class TranscriptSelection {
public:
    // None: the list shows.
    const std::optional<Platform::Foundation::Uuid>& id() const { return m_id; }
    // Stores `id` and tells the listener when it differs from the stored one.
    void set(std::optional<Platform::Foundation::Uuid> id)
    {
        if (id == m_id)
            return;
        m_id = std::move(id);
        // A copy: the listener may write the selection again.
        if (const std::function<void()> listener = m_onChange)
            listener();
    }
    // Kept until replaced.
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

private:
    std::optional<Platform::Foundation::Uuid> m_id;
    std::function<void()> m_onChange;
};

} // namespace TavrinMac
