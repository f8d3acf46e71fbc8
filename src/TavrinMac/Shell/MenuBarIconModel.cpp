// MenuBarIconModel.cpp - the symbol per session state and the check mark's timed revert.
#include "TavrinMac/Shell/MenuBarIconModel.h"

#include "Platform/Async/MainLoop.h"
#include "Platform/Async/SleepFor.h"

namespace TavrinMac {

using Platform::Async::Task;
using Kind = RecordingState::Kind;

std::shared_ptr<MenuBarIconModel> MenuBarIconModel::create(Platform::Async::MainLoop& loop)
{
    return std::make_shared<MenuBarIconModel>(Token {}, loop);
}

MenuBarIconModel::MenuBarIconModel(Token, Platform::Async::MainLoop& loop)
    : m_loop(loop)
{
}

bool MenuBarIconModel::isPasted(std::optional<AutoPasteService::PasteResult> pasteResult)
{
    return pasteResult == AutoPasteService::PasteResult::success
        || pasteResult == AutoPasteService::PasteResult::pastedIntoFocusedApplication;
}

void MenuBarIconModel::update(const RecordingState& state, std::optional<AutoPasteService::PasteResult> pasteResult)
{
    ++m_generation;
    switch (state.kind()) {
    case Kind::idle:
        setSymbolName(idleSymbol);
        return;
    case Kind::recording:
        setSymbolName(recordingSymbol);
        return;
    case Kind::processing:
        setSymbolName(processingSymbol);
        return;
    case Kind::error:
        setSymbolName(errorSymbol);
        return;
    case Kind::done:
        if (!isPasted(pasteResult)) {
            setSymbolName(idleSymbol);
            return;
        }
        setSymbolName(pastedSymbol);
        // Nobody keeps or cancels this task: a newer update makes it a no-op.
        Platform::Async::startTask(m_loop, revertLater(weak_from_this(), m_loop, m_generation));
        return;
    }
}

Task<void> MenuBarIconModel::revertLater(
    std::weak_ptr<MenuBarIconModel> model, Platform::Async::MainLoop& loop, std::int64_t generation)
{
    co_await Platform::Async::sleepFor(loop, Platform::Async::seconds(checkmarkSeconds));
    std::shared_ptr<MenuBarIconModel> self = model.lock();
    if (self && self->m_generation == generation)
        self->setSymbolName(idleSymbol);
}

void MenuBarIconModel::setSymbolName(std::string_view name)
{
    if (m_symbolName == name)
        return;
    m_symbolName = std::string(name);
    if (m_onChange)
        m_onChange();
}

} // namespace TavrinMac
