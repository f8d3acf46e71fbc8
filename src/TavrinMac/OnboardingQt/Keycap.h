// Keycap.h - one key cap: the key's label on a raised face with a darker edge under it, full size or
// small.
#pragma once

#include <QWidget>

namespace TavrinMac {

class DesignEnvironment;

class Keycap final : public QWidget {
    Q_OBJECT

public:
    Keycap(const DesignEnvironment& design, const QString& label, bool small, QWidget* parent = nullptr);

    const QString& label() const { return m_label; }
    bool isSmall() const { return m_small; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const DesignEnvironment& m_design;
    QString m_label;
    bool m_small;
};

} // namespace TavrinMac
