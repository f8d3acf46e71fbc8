// QuitSignals.cpp - the self-pipe and the handlers.
#include "TavrinMac/App/QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace TavrinMac {

namespace {

    int quitSignalPipe[2] = { -1, -1 };

    extern "C" void writeQuitSignal(int number)
    {
        const int saved = errno;
        const unsigned char byte = static_cast<unsigned char>(number);
        [[maybe_unused]] const ssize_t written = ::write(quitSignalPipe[1], &byte, 1);
        errno = saved;
    }

} // namespace

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
{
    if (::pipe2(quitSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(quitSignalPipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &QuitSignals::readSignal);
    struct sigaction action = {};
    action.sa_handler = writeQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : { SIGINT, SIGTERM, SIGHUP })
        ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    for (int number : { SIGINT, SIGTERM, SIGHUP })
        std::signal(number, SIG_DFL);
    m_notifier.reset();
    for (int& fd : quitSignalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void QuitSignals::readSignal()
{
    unsigned char byte = 0;
    while (::read(quitSignalPipe[0], &byte, 1) == 1)
        m_received = byte;
    QCoreApplication::quit();
}

} // namespace TavrinMac
