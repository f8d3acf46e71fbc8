// PaneHeader.h - a pane's title at the leading edge, in the title font and ink.
#pragma once

#include <QWidget>

class QLabel;

namespace TavrinMac {

class DesignEnvironment;

class PaneHeader final : public QWidget {
    Q_OBJECT

public:
    // `title` is a text key, looked up in the application's translations.
    PaneHeader(const char* title, const DesignEnvironment& design, QWidget* parent = nullptr);

    QString title() const;

private:
    QLabel* m_title = nullptr;
};

} // namespace TavrinMac
