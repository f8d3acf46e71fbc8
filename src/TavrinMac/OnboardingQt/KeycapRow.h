// KeycapRow.h - the hotkey as a row of key caps, one per label in order (equal labels may repeat).
#pragma once

#include <QWidget>

#include <string>
#include <vector>

class QHBoxLayout;

namespace TavrinMac {

class DesignEnvironment;

class KeycapRow final : public QWidget {
    Q_OBJECT

public:
    KeycapRow(const DesignEnvironment& design, bool small, QWidget* parent = nullptr);

    // Replaces the caps when the labels differ from the shown ones.
    void setLabels(const std::vector<std::string>& labels);
    QStringList labels() const;

private:
    const DesignEnvironment& m_design;
    bool m_small;
    QHBoxLayout* m_row;
    QStringList m_labels;
};

} // namespace TavrinMac
