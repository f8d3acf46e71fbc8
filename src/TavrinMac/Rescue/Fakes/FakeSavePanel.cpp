// FakeSavePanel.cpp - scripted answers.
#include "TavrinMac/Rescue/Fakes/FakeSavePanel.h"

namespace TavrinMac {

Platform::Async::Task<std::optional<std::filesystem::path>> FakeSavePanel::chooseDestination(Request request)
{
    m_requests.push_back(std::move(request));
    co_return m_answer;
}

} // namespace TavrinMac
