// MenuBarIconModel.h - the symbol the tray icon shows for each state of the dictation session.
//
// After a dictation pasted into its target the icon shows a check mark for 1.5 seconds. Created once by
// the application (create(), so the revert task can hold it weakly) and kept for the process. Main thread
// only; the revert waits on the loop's continuous clock.
#pragma once

#include "Platform/Async/Task.h"
#include "TavrinMac/Desktop/AutoPasteService.h"
#include "TavrinMac/Dictation/RecordingState.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Platform::Async {
class MainLoop;
}

namespace TavrinMac {

class MenuBarIconModel : public std::enable_shared_from_this<MenuBarIconModel> {
    struct Token { };

public:
    static constexpr std::string_view idleSymbol = "waveform";
    static constexpr std::string_view recordingSymbol = "waveform.circle.fill";
    static constexpr std::string_view processingSymbol = "ellipsis.circle";
    static constexpr std::string_view pastedSymbol = "checkmark.circle.fill";
    static constexpr std::string_view errorSymbol = "exclamationmark.triangle";
    static constexpr double checkmarkSeconds = 1.5;

    static std::shared_ptr<MenuBarIconModel> create(Platform::Async::MainLoop& loop);
    MenuBarIconModel(Token, Platform::Async::MainLoop& loop);
    MenuBarIconModel(const MenuBarIconModel&) = delete;
    MenuBarIconModel& operator=(const MenuBarIconModel&) = delete;

    // "waveform" at first.
    const std::string& symbolName() const { return m_symbolName; }
    // Raised by every update; 0 at first.
    std::int64_t generation() const { return m_generation; }
    // Called after symbolName() changed (a write of the same name is not a change). Kept until replaced.
    void setOnChange(std::function<void()> callback) { m_onChange = std::move(callback); }

    // Chooses the symbol for `state` and the session's last paste outcome. A paste into the target (or, on
    // Wayland, into the focused window) shows the check mark and reverts to "waveform" 1.5 seconds later,
    // unless another update came first.
    void update(const RecordingState& state, std::optional<AutoPasteService::PasteResult> pasteResult);

    // Whether an outcome counts as pasted for the icon and the bar's caption.
    static bool isPasted(std::optional<AutoPasteService::PasteResult> pasteResult);

private:
    static Platform::Async::Task<void> revertLater(
        std::weak_ptr<MenuBarIconModel> model, Platform::Async::MainLoop& loop, std::int64_t generation);
    void setSymbolName(std::string_view name);

    Platform::Async::MainLoop& m_loop;
    std::string m_symbolName { idleSymbol };
    std::int64_t m_generation = 0;
    std::function<void()> m_onChange;
};

} // namespace TavrinMac
