// RecordingStatusRow.cpp - the row's layout and its duration text.
#include "TavrinMac/App/RecordingStatusRow.h"

#include "TavrinMac/Capture/MacAudioCaptureService.h"
#include "TavrinMac/Dictation/MacRecordingCoordinator.h"
#include "TavrinMac/Design/Palette.h"
#include "TavrinMac/Shell/PopoverStatus.h"
#include "TavrinMac/Design/TypeScale.h"
#include "TavrinMac/ShellQt/ChangeRelay.h"
#include "TavrinMac/ShellQt/DesignEnvironment.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace TavrinMac {

namespace {

    class RecordingDot final : public QWidget {
    public:
        RecordingDot(const DesignEnvironment& design, QWidget* parent)
            : QWidget(parent)
            , m_design(design)
        {
            setFixedSize(8, 8);
        }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_design.color(Palette::recording));
            painter.drawEllipse(rect());
        }

    private:
        const DesignEnvironment& m_design;
    };

    void followTextColor(QWidget& widget, const DesignEnvironment& design, const DynamicColor& color)
    {
        design.followStyleSheet(
            widget, [&design, color] { return QStringLiteral("color: %1;").arg(design.color(color).name()); });
    }

} // namespace

RecordingStatusRow::RecordingStatusRow(std::shared_ptr<MacRecordingCoordinator> coordinator,
    ChangeRelay& captureChanges, const DesignEnvironment& design, QWidget* parent)
    : QWidget(parent)
    , m_coordinator(std::move(coordinator))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);
    layout->addWidget(new RecordingDot(design, this), 0, Qt::AlignVCenter);
    auto* title = new QLabel(tr("Recording…"), this);
    title->setFont(design.font(TypeScale::body));
    followTextColor(*title, design, Palette::inkSecondary);
    layout->addWidget(title);
    layout->addStretch(1);
    m_elapsed = new QLabel(this);
    m_elapsed->setObjectName(QStringLiteral("elapsed"));
    m_elapsed->setFont(design.font(TypeScale::mono));
    followTextColor(*m_elapsed, design, Palette::inkSecondary);
    layout->addWidget(m_elapsed);
    refresh();
    connect(&captureChanges, &ChangeRelay::changed, this, &RecordingStatusRow::refresh);
}

QString RecordingStatusRow::elapsedText() const { return m_elapsed->text(); }

void RecordingStatusRow::refresh()
{
    m_elapsed->setText(
        QString::fromStdString(PopoverStatus::formatElapsed(m_coordinator->audioCaptureService().recordingDuration())));
}

} // namespace TavrinMac
