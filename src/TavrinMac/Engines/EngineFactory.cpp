#include "TavrinMac/Engines/EngineFactory.h"

namespace TavrinMac {

DefaultEngineFactory::DefaultEngineFactory(Platform::Async::MainLoop& loop,
    Platform::Async::WorkQueue& recognitionQueue, std::shared_ptr<VentriqModelStore> ventriqModels,
    std::function<std::shared_ptr<SpeechEngine>()> makeSystemEngine)
    : m_loop(loop)
    , m_recognitionQueue(recognitionQueue)
    , m_ventriqModels(std::move(ventriqModels))
    , m_makeSystemEngine(std::move(makeSystemEngine))
{
}

std::shared_ptr<SpeechEngine> DefaultEngineFactory::makeAppleSpeechAnalyzerEngine()
{
    return m_makeSystemEngine ? m_makeSystemEngine() : nullptr;
}

std::shared_ptr<VentriqEngine> DefaultEngineFactory::makeVentriqEngine()
{
    return std::make_shared<VentriqEngine>(m_ventriqModels);
}

std::shared_ptr<ParakeetTDTEngine> DefaultEngineFactory::makeParakeetTDTEngine()
{
    return std::make_shared<ParakeetTDTEngine>(m_loop, m_recognitionQueue);
}

} // namespace TavrinMac
