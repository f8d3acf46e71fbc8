// FloatingBarContentModel.h - what the floating bar shows for the session's current state, and what its
// buttons do.
//
// Holds no state of its own: every value is derived afresh from the coordinator, so the widget renders
// it again whenever the coordinator reports a change. Main thread only. The coordinator is held
// strongly for as long as the bar shows it.
#pragma once

#include "Platform/Async/Clocks.h"
#include "Platform/Async/Task.h"
#include "TavrinMac/Desktop/AutoPasteService.h"
#include "TavrinMac/Dictation/RecordingError.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Platform::Async {
class WorkQueue;
}
namespace Platform::Foundation {
class Preferences;
}
namespace Platform::Desktop {
struct RunningApplication;
}

namespace TavrinMac {

class MacRecordingCoordinator;
class SavePanel;
class WindowOpener;

class FloatingBarContentModel {
public:
    struct Environment {
        std::shared_ptr<MacRecordingCoordinator> coordinator;
        // Read for "pillLivePreviewEnabled" (default false).
        const Platform::Foundation::Preferences& preferences;
        const WindowOpener& windowOpener;
        // Brings the application in front of the others.
        std::function<void()> activateApplication;
        // Asked where to save the kept audio; must outlive every save.
        SavePanel& savePanel;
        // Where the kept audio is written; must outlive every save.
        Platform::Async::WorkQueue& diskQueue;
        // The target application's name (its desktop entry's name), or none; the window class stands in
        // when this is empty or gives none.
        std::function<std::optional<std::string>(const Platform::Desktop::RunningApplication&)> applicationName = {};
    };

    enum class MainRow { empty, recording, processing, done, error };

    // The middle of the recording and processing rows: a notice beats the status, which beats the meter.
    struct MiddleSlot {
        enum class Kind { notice, status, meter };
        Kind kind = Kind::meter;
        std::string text;
        friend bool operator==(const MiddleSlot&, const MiddleSlot&) = default;
    };

    // The one line above the main row.
    struct ExpandedLine {
        enum class Kind { pasteNotice, modelCatalogLink, errorMessage, livePreview };
        Kind kind = Kind::livePreview;
        // pasteNotice, modelCatalogLink, errorMessage: the text.
        std::string text;
        // livePreview: the settled text (secondary ink) followed by the tentative text (tertiary ink),
        // paragraph breaks as spaces; truncated at its head when too long.
        std::string finalizedText;
        std::string volatileText;
        friend bool operator==(const ExpandedLine&, const ExpandedLine&) = default;
    };

    static constexpr std::string_view livePreviewKey = "pillLivePreviewEnabled";
    static constexpr std::string_view modelCatalogTail = " — open the model catalog to add one.";

    explicit FloatingBarContentModel(Environment environment);

    // --- derived values -------------------------------------------------------------------------

    // The notice that the text was only copied, by paste outcome; none when it was pasted or unknown.
    static std::optional<std::string> pasteNotice(std::optional<AutoPasteService::PasteResult> pasteResult);
    // Only after a paste: "Pasted into <name>", "Pasted", or on Wayland "Pasted into the focused window".
    static std::optional<std::string> pastedCaption(
        std::optional<AutoPasteService::PasteResult> pasteResult, const std::optional<std::string>& targetName);
    // The bar's text for an error (the model-missing text with its catalogue tail).
    static std::string errorText(const RecordingError& error);

    std::optional<std::string> pasteNotice() const;
    std::optional<std::string> pastedCaption() const;
    bool livePreviewEnabled() const;
    // Whether the bar wants its expanded size.
    bool shouldExpand() const;
    MainRow mainRow() const;
    MiddleSlot middleSlot() const;
    // The done row's accessibility label: the caption, else "Pasted".
    std::string doneAccessibilityLabel() const;
    // The error row offers "Save audio…" while audio of the failed dictation is kept.
    bool showsSaveButton() const;
    ExpandedLine expandedLine() const;

    // --- actions --------------------------------------------------------------------------------

    // The stop button: stops the dictation into its model context; nothing without one.
    void stopRecording();
    // The model-missing link: brings the application forward, then opens the models pane when the
    // window opener is set.
    void openModelCatalogFromBar();
    // "Save audio…": asks where, writes the kept audio, and then - only if the session still shows the same
    // failed dictation with the same kept audio - forgets the audio and goes idle (saved) or shows
    // "Couldn't save audio: " and the reason (failed). Dismissing the panel changes nothing. The loop keeps
    // running meanwhile. `now` names the file. The task holds the coordinator, not this model.
    Platform::Async::Task<void> saveRescueAudio(Platform::Async::WallTime now) const;

private:
    std::optional<std::string> targetName() const;

    Environment m_environment;
};

} // namespace TavrinMac
