// MenuBarIconLabel.cpp - the opener renewal and the once-only set-up.
#include "TavrinMac/Shell/MenuBarIconLabel.h"

#include "TavrinMac/Shell/TavrinMacApp.h"

namespace TavrinMac {

MenuBarIconLabel::MenuBarIconLabel(
    Platform::Async::MainLoop& loop, std::weak_ptr<TavrinMacApp> application, WindowOpener& opener)
    : m_loop(loop)
    , m_application(std::move(application))
    , m_opener(opener)
{
}

void MenuBarIconLabel::appeared(WindowOpener::Action openMainWindow)
{
    m_opener.setOpen(std::move(openMainWindow));
    if (m_isSetUp)
        return;
    std::shared_ptr<TavrinMacApp> application = m_application.lock();
    if (!application)
        return;
    m_isSetUp = true;
    m_setUpTask = Platform::Async::startTask(m_loop, std::weak_ptr<const void>(application), application->setUp());
}

} // namespace TavrinMac
