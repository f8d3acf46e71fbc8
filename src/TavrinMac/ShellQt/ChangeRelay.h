// ChangeRelay.h - a small QObject that becomes a core object's one change callback and re-emits each
// change as a signal, so several widgets can follow one object.
//
// Main thread only. The relay installs itself when made and must not outlive the object it follows;
// parent it to the widget that owns the object's view, or keep it beside the object.
#pragma once

#include <QObject>

namespace TavrinMac {

class AccessibilitySettings;
class Appearance;
class EngineManager;
class GlobalHotkeyService;
class GrainTiles;
class LastTranscriptZone;
class MacAudioCaptureService;
class MacRecordingCoordinator;
class MenuBarIconModel;

class ChangeRelay final : public QObject {
    Q_OBJECT

public:
    explicit ChangeRelay(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    // changed(property) carries the object's property enumeration as an int.
    static ChangeRelay* follow(MacRecordingCoordinator& coordinator, QObject* parent = nullptr);
    static ChangeRelay* follow(EngineManager& engineManager, QObject* parent = nullptr);
    // changed(0) for the rest.
    static ChangeRelay* follow(MacAudioCaptureService& captureService, QObject* parent = nullptr);
    static ChangeRelay* follow(MenuBarIconModel& iconModel, QObject* parent = nullptr);
    static ChangeRelay* follow(GlobalHotkeyService& hotkeyService, QObject* parent = nullptr);
    static ChangeRelay* follow(GrainTiles& grainTiles, QObject* parent = nullptr);
    static ChangeRelay* follow(LastTranscriptZone& zone, QObject* parent = nullptr);
    static ChangeRelay* follow(Appearance& appearance, QObject* parent = nullptr);
    static ChangeRelay* follow(AccessibilitySettings& accessibility, QObject* parent = nullptr);

signals:
    void changed(int property);
};

} // namespace TavrinMac
