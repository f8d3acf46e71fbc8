/*
 * Wraps typed model loaders into ModelSpec values: a small coroutine awaits the typed load and
 * puts its model into an AnyModel, so that specs of different model types share one Loader type.
 */
#include "AudioCommon/Loading/ModelSpec.h"

namespace AudioCommon {

namespace {

    // Both parameters are taken by value so that the coroutine frame owns them while the load is
    // suspended, after the lambda that started it has returned.
    template <class Model>
    Platform::Async::Task<AnyModel> loadTyped(ModelSpec::TypedLoader<Model> loader, ModelSpec::Progress progress)
    {
        Platform::Async::Task<std::shared_ptr<Model>> loading = loader(std::move(progress));
        std::shared_ptr<Model> model = co_await loading;
        co_return AnyModel(std::move(model));
    }

    template <class Model>
    ModelSpec makeSpec(std::string name, double weight, int group, ModelSpec::TypedLoader<Model> loader)
    {
        return ModelSpec { std::move(name), weight, group, [loader = std::move(loader)](ModelSpec::Progress progress) {
                              // The captured loader is copied, not moved, so the spec can be
                              // loaded again.
                              return loadTyped<Model>(loader, std::move(progress));
                          } };
    }

} // namespace

ModelSpec ModelSpec::vad(TypedLoader<StreamingVADProvider> loader)
{
    return makeSpec("VAD", 1.0, 0, std::move(loader));
}

ModelSpec ModelSpec::asr(TypedLoader<SpeechRecognitionModel> loader)
{
    return makeSpec("ASR", 15.0, 0, std::move(loader));
}

ModelSpec ModelSpec::tts(TypedLoader<SpeechGenerationModel> loader)
{
    return makeSpec("TTS", 20.0, 1, std::move(loader));
}

} // namespace AudioCommon
