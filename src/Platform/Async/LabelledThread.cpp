// LabelledThread.cpp - thread naming and the owned and one-shot labelled threads.
#include "Platform/Async/LabelledThread.h"

#include <pthread.h>

namespace Platform::Async {

namespace {

    // Linux takes 16 bytes including the terminating NUL; pthread_setname_np() rejects a longer
    // name and leaves the old one in place.
    constexpr std::size_t maximumOsNameBytes = 15;

    thread_local std::string t_label;

    bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

} // namespace

std::string osThreadName(std::string_view label)
{
    if (label.size() <= maximumOsNameBytes)
        return std::string(label);
    std::size_t start = label.size() - maximumOsNameBytes;
    // A cut inside a character moves forward to the next one: landing on the second byte of a
    // 3-byte character drops two bytes, giving a 13-byte name.
    while (start < label.size() && isContinuationByte(label[start]))
        ++start;
    return std::string(label.substr(start));
}

std::thread startLabelledThread(std::string label, std::function<void()> body)
{
    return std::thread([label = std::move(label), body = std::move(body)] {
        t_label = label;
        pthread_setname_np(pthread_self(), osThreadName(label).c_str());
        body();
    });
}

void runOnOneShotThread(std::string label, std::function<void()> body)
{
    startLabelledThread(std::move(label), std::move(body)).detach();
}

const std::string& currentThreadLabel() { return t_label; }

// The copy into m_label comes before the move because m_label is declared first.
LabelledThread::LabelledThread(std::string label, std::function<void()> body)
    : m_label(label)
    , m_thread(startLabelledThread(std::move(label), std::move(body)))
{
}

LabelledThread::~LabelledThread() { join(); }

LabelledThread& LabelledThread::operator=(LabelledThread&& other) noexcept
{
    if (this != &other) {
        // Assigning over a std::thread that is still joinable would call std::terminate().
        join();
        m_label = std::move(other.m_label);
        m_thread = std::move(other.m_thread);
    }
    return *this;
}

void LabelledThread::join()
{
    // Makes repeated calls, and calls on an empty or moved-from object, do nothing.
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace Platform::Async
