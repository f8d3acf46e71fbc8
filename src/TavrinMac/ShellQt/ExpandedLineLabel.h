// ExpandedLineLabel.h - the line above the floating bar's main row: a notice or an error, or the live
// preview - settled text then tentative text in two inks - truncated at its head so the newest words stay
// visible. Centred. A notice or error too long for one line is shown whole on two lines in a smaller size
// (the whole expanded area), and truncated at its end only when even that cannot hold it. Main thread.
#pragma once

#include "TavrinMac/Design/DynamicColor.h"

#include <QString>
#include <QWidget>

namespace TavrinMac {

class DesignEnvironment;

class ExpandedLineLabel final : public QWidget {
    Q_OBJECT

public:
    explicit ExpandedLineLabel(const DesignEnvironment& environment, QWidget* parent = nullptr);

    // A plain line in `ink`, truncated at its end.
    void setText(const QString& text, DynamicColor ink);
    // The live preview: `settled` in the secondary ink followed by `tentative` in the tertiary ink.
    void setLivePreview(const QString& settled, const QString& tentative);

    // The whole text, and what fits the width now (with its ellipsis; the whole text when it wraps).
    QString text() const;
    QString shownText() const;
    // Whether the text is shown on two lines.
    bool wraps() const;
    // The area a single line is centred in: the widget's bottom band of this height.
    static constexpr int lineBand = 24;
    bool isLivePreview() const { return m_livePreview; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Wrapped text gets no smaller than this.
    static constexpr int minimumWrappedPixels = 10;
    QFont wrappedFont() const;
    // The height of the text wrapped in `font`; more than any widget when it needs over two lines.
    int wrappedHeight(const QFont& font) const;
    bool fitsOnTwoLines() const;

    const DesignEnvironment& m_environment;
    bool m_livePreview = false;
    QString m_first;
    QString m_second;
    DynamicColor m_ink;
};

} // namespace TavrinMac
