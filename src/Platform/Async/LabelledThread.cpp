#include "Platform/Async/LabelledThread.h"

#include <pthread.h>

namespace Platform::Async {

namespace {

constexpr std::size_t maximumOsNameBytes = 15;

thread_local std::string t_label;

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

} // namespace

std::string osThreadName(std::string_view label)
{
    if (label.size() <= maximumOsNameBytes)
        return std::string(label);
    std::size_t start = label.size() - maximumOsNameBytes;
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

const std::string& currentThreadLabel() { return t_label; }

} // namespace Platform::Async
