// LastTranscriptZoneView.h - the popover's last transcript as a button: the text in two lines, cut at
// its head so the end stays visible, and a copy symbol that becomes a check mark after a click.
//
// Main thread only. The zone (its text, check mark and copy) is the shell's LastTranscriptZone; this
// widget draws it and forwards clicks anywhere in its padded rectangle.
#pragma once

#include <QAbstractButton>

#include <memory>

namespace TavrinMac {

class DesignEnvironment;
class LastTranscriptZone;

class LastTranscriptZoneView final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int horizontalPadding = 16;
    static constexpr int verticalPadding = 12;
    static constexpr int symbolSize = 18;

    // `design` outlives the view.
    LastTranscriptZoneView(
        std::shared_ptr<LastTranscriptZone> zone, const DesignEnvironment& design, QWidget* parent = nullptr);

    const std::shared_ptr<LastTranscriptZone>& zone() const { return m_zone; }
    // The lines drawn for the current width (at most two; the first starts with "…" when cut).
    QStringList displayedLines() const;

    // `text` laid out in `width` with `font`: every line when they fit in `maximumLines`, otherwise the
    // shortest-cut tail of the text behind an ellipsis that fits.
    static QStringList headElidedLines(const QString& text, const QFont& font, int width, int maximumLines);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void zoneChanged();
    int textWidth(int width) const;

    std::shared_ptr<LastTranscriptZone> m_zone;
    const DesignEnvironment& m_design;
};

} // namespace TavrinMac
