// RecordingStatusRow.h - the popover's live recording row: a red dot, "Recording…" and the elapsed
// minutes and seconds, redrawn whenever the capture service publishes a new duration.
//
// Main thread only. It runs no timer of its own.
#pragma once

#include <QWidget>

#include <memory>

class QLabel;

namespace TavrinMac {

class ChangeRelay;
class DesignEnvironment;
class MacRecordingCoordinator;

class RecordingStatusRow final : public QWidget {
    Q_OBJECT

public:
    // `captureChanges` follows the coordinator's capture service; it and `design` outlive the row.
    RecordingStatusRow(std::shared_ptr<MacRecordingCoordinator> coordinator, ChangeRelay& captureChanges,
        const DesignEnvironment& design, QWidget* parent = nullptr);

    QString elapsedText() const;

private:
    void refresh();

    std::shared_ptr<MacRecordingCoordinator> m_coordinator;
    QLabel* m_elapsed = nullptr;
};

} // namespace TavrinMac
