// DesktopTexts.h - the user-facing texts about the hotkey, input access and pasting, kept in one
// place because they name desktop facilities: keys by name (Super, Alt, Ctrl), input access (what
// lets Tavrin read a lone key and type), the desktop's settings. Other texts live with their code.
#pragma once

#include <string_view>

namespace TavrinMac::DesktopTexts {

// Paste outcome notices and captions.
inline constexpr std::string_view pasteNoticeInputAccessMissing = "Copied — allow input access to auto-paste";
inline constexpr std::string_view pastedIntoFocusedWindow = "Pasted into the focused window";

// The button that opens where input access is granted.
inline constexpr std::string_view openSettings = "Open Settings";

// Hotkey recorder.
inline constexpr std::string_view recorderHint
    = "A single key (right Super, Alt, F5, …), a combination, or Esc to cancel.";
inline constexpr std::string_view singleKeyPaused
    = "Your single-key hotkey is paused: without input access, Tavrin cannot tell a lone key from a shortcut like "
      "right Super C. Using Alt+Space instead.";
inline constexpr std::string_view singleKeyNeedsAccess
    = "Single keys need input access — without it, Tavrin cannot tell a lone key from a shortcut like right Super C. "
      "Key combinations still work.";
inline constexpr std::string_view rejectionCommandInChord
    = "Super can't be part of a combination: the desktop often takes its key release, so a held recording would never "
      "stop. Right Super alone works.";
inline constexpr std::string_view rejectionModifierNeedsAccess
    = "Single keys need input access. Use a key combination, or grant access below.";

// Onboarding and settings: access to type.
inline constexpr std::string_view permissionsSubtitle = "Named by what they do. Everything stays on this computer.";
inline constexpr std::string_view accessToTypeSubtitle = "Pastes the dictated text where you were typing — and makes a "
                                                         "single key, like right Super, usable as the hotkey.";
inline constexpr std::string_view accessGrantHowTo
    = "Join the input group (or add the udev rule from the help page), then log out and back in — no reinstall needed.";
inline constexpr std::string_view accessAlreadyGranted
    = "Already in the input group? Group membership only counts in a new session — log out and back in.";

// Names of single modifier keys, by stored key code (right Command is right Super, Option is Alt).
inline constexpr std::string_view rightSuper = "Right Super";
inline constexpr std::string_view leftSuper = "Left Super";
inline constexpr std::string_view leftShift = "Left Shift";
inline constexpr std::string_view leftAlt = "Left Alt";
inline constexpr std::string_view leftCtrl = "Left Ctrl";
inline constexpr std::string_view rightShift = "Right Shift";
inline constexpr std::string_view rightAlt = "Right Alt";
inline constexpr std::string_view rightCtrl = "Right Ctrl";

// Chord labels: modifiers in the order Ctrl, Alt, Shift, Super, each followed by "+" ("Alt+Space").
inline constexpr std::string_view chordCtrl = "Ctrl+";
inline constexpr std::string_view chordAlt = "Alt+";
inline constexpr std::string_view chordShift = "Shift+";
inline constexpr std::string_view chordSuper = "Super+";

} // namespace TavrinMac::DesktopTexts
