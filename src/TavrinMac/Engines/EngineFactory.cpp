#include "TavrinMac/Engines/EngineFactory.h"

namespace TavrinMac {

DefaultEngineFactory::DefaultEngineFactory(Platform::Async::MainLoop& loop,
    Platform::Async::WorkQueue& recognitionQueue, std::shared_ptr<VentriqModelStore> ventriqModels,
    std::function<std::shared_ptr<SpeechEngine>()> makeSystemEngine, std::optional<std::string> hubEndpoint)
    : m_loop(loop)
    , m_recognitionQueue(recognitionQueue)
    , m_ventriqModels(std::move(ventriqModels))
    , m_makeSystemEngine(std::move(makeSystemEngine))
    , m_hubEndpoint(std::move(hubEndpoint))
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
    if (!m_hubEndpoint)
        return std::make_shared<ParakeetTDTEngine>(m_loop, m_recognitionQueue);
    Platform::Async::WorkQueue* queue = &m_recognitionQueue;
    return std::make_shared<ParakeetTDTEngine>(m_loop, m_recognitionQueue,
        [queue, endpoint = m_hubEndpoint](
            std::string modelId, ParakeetASR::ParakeetASRModel::ProgressHandler progressHandler) {
            return ParakeetASR::ParakeetASRModel::fromPretrained(
                *queue, std::move(modelId), std::move(progressHandler), endpoint);
        });
}

} // namespace TavrinMac
