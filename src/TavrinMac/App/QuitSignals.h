// QuitSignals.h - SIGINT, SIGTERM and SIGHUP (a closing session) end the application the way its Quit
// button does: the event loop ends and the orderly shutdown follows.
//
// One instance, made on the main thread after the QApplication. The handler only writes one byte to a
// pipe; the main loop reads it and asks the application to quit.
#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace TavrinMac {

class QuitSignals final : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    // The signal that arrived last, or 0.
    int received() const { return m_received; }

private:
    void readSignal();

    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_received = 0;
};

} // namespace TavrinMac
