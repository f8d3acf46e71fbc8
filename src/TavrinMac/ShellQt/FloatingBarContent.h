// FloatingBarContent.h - the floating recording bar as a widget: a capsule whose 44-pixel main row shows
// the stop button and the level meter while recording, a spinner while the text is produced, a check
// mark once it was delivered, a warning (and "Save audio…" while audio is kept) after a failure; and,
// when there is something to say, one line above it (live preview, copy notice or error).
//
// Holds no state of its own: every change the coordinator or its capture service reports renders it again
// from FloatingBarContentModel. It reports the size it wants through `onExpansionChange`: once when first
// shown, then on every change. Main thread; the relays and the environment must outlive it.
#pragma once

#include "Platform/Async/TaskHandle.h"
#include "TavrinMac/Shell/FloatingBarContentModel.h"

#include <QIcon>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QLabel;
class QHBoxLayout;

namespace Platform::Async {
class MainLoop;
}

namespace TavrinMac {

class BarSpinner;
class ChangeRelay;
class DesignEnvironment;
class ExpandedLineLabel;
class WaveformMeter;

class FloatingBarContent final : public QWidget {
    Q_OBJECT

public:
    struct Context {
        Platform::Async::MainLoop& loop;
        DesignEnvironment& design;
        // The coordinator's and its capture service's change relays (each object has one callback, so the
        // application makes one relay per object and shares it).
        ChangeRelay& coordinatorChanges;
        ChangeRelay& captureChanges;
        // The icon of the application the text was pasted into, or a null icon (ApplicationIcons when unset).
        std::function<QIcon(const Platform::Desktop::RunningApplication&)> applicationIcon = {};
    };

    static constexpr int mainRowHeight = 44;
    static constexpr int expandedAreaHeight = 36;
    static constexpr int compactWidth = 160;
    static constexpr int expandedWidth = 300;
    static constexpr double cornerRadius = 22;

    FloatingBarContent(FloatingBarContentModel::Environment model, Context context,
        std::function<void(bool)> onExpansionChange, QWidget* parent = nullptr);
    ~FloatingBarContent() override;

    const FloatingBarContentModel& model() const { return m_model; }
    // Whether the bar shows its expanded line (and wants 300 x 80).
    bool isExpanded() const { return m_expanded; }
    // The capsule's outline in the widget: the bar's width, resting on the bottom edge.
    QRectF capsuleRect() const;

    // The parts, for the panel and for tests.
    QAbstractButton& stopButton() const { return *m_stopButton; }
    QAbstractButton& saveButton() const { return *m_saveButton; }
    QAbstractButton& modelCatalogButton() const { return *m_catalogButton; }
    WaveformMeter& meter() const { return *m_meter; }
    BarSpinner& spinner() const { return *m_spinner; }
    // The notice or status that replaces the meter.
    QLabel& middleText() const { return *m_middleText; }
    // The row of the done state (one accessible element) and its parts.
    QWidget& doneRow() const { return *m_doneRow; }
    QLabel& doneIcon() const { return *m_doneIcon; }
    QLabel& doneCaption() const { return *m_doneCaption; }
    QLabel& statusSymbol(FloatingBarContentModel::MainRow row) const;
    ExpandedLineLabel& expandedLine() const { return *m_expandedLine; }

    // True while the expanded line fades in (Motion.standard; never under Reduce Motion).
    bool isExpandedAreaFading() const;

    // Renders the current state again (the relays call it on every change).
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void restyle();
    void layoutParts();
    void showRow(FloatingBarContentModel::MainRow row);
    void refreshMiddle();
    void refreshDone();
    void refreshExpandedLine();
    void saveRescueAudio();
    void fadeInExpandedArea();

    std::shared_ptr<MacRecordingCoordinator> m_coordinator;
    FloatingBarContentModel m_model;
    Context m_context;
    std::function<void(bool)> m_onExpansionChange;
    bool m_expanded = false;
    bool m_reportedOnce = false;
    Platform::Async::TaskHandle m_saving;

    QWidget* m_mainRow = nullptr;
    QHBoxLayout* m_row = nullptr;
    QWidget* m_spinnerFrame = nullptr;
    QWidget* m_outline = nullptr;
    QWidget* m_background = nullptr;
    QGraphicsOpacityEffect* m_expandedOpacity = nullptr;
    QPropertyAnimation* m_expandedFade = nullptr;
    QAbstractButton* m_stopButton = nullptr;
    QAbstractButton* m_saveButton = nullptr;
    QAbstractButton* m_catalogButton = nullptr;
    WaveformMeter* m_meter = nullptr;
    BarSpinner* m_spinner = nullptr;
    QLabel* m_middleText = nullptr;
    QWidget* m_middle = nullptr;
    QWidget* m_doneRow = nullptr;
    QLabel* m_doneSymbol = nullptr;
    QLabel* m_doneIcon = nullptr;
    QLabel* m_doneCaption = nullptr;
    QLabel* m_errorSymbol = nullptr;
    QWidget* m_expandedArea = nullptr;
    ExpandedLineLabel* m_expandedLine = nullptr;
};

} // namespace TavrinMac
