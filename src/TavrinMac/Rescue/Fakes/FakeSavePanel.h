// FakeSavePanel.h - a SavePanel for tests: records each request and answers at once with a scripted
// destination (or as dismissed). Main thread.
#pragma once

#include "TavrinMac/Rescue/SavePanel.h"

#include <vector>

namespace TavrinMac {

class FakeSavePanel final : public SavePanel {
public:
    // The answer to every following request; nothing means the user dismisses the panel (the default).
    void setAnswer(std::optional<std::filesystem::path> destination) { m_answer = std::move(destination); }
    const std::vector<Request>& requests() const { return m_requests; }

    Platform::Async::Task<std::optional<std::filesystem::path>> chooseDestination(Request request) override;

private:
    std::optional<std::filesystem::path> m_answer;
    std::vector<Request> m_requests;
};

} // namespace TavrinMac
