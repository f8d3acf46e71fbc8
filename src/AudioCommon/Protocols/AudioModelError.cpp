// AudioModelError.cpp - the descriptions of the speech modules' model errors.
#include "AudioCommon/Protocols/AudioModelError.h"

namespace AudioCommon {

namespace {

    // Merges several lambdas into one callable whose call operators overload each other, so
    // std::visit picks the lambda by the type of the alternative held.
    template <class... Visitors> struct Overloaded : Visitors... {
        using Visitors::operator()...;
    };
    // Deduces the lambda types from the initialiser list; they have no names that could be written
    // out.
    template <class... Visitors> Overloaded(Visitors...) -> Overloaded<Visitors...>;

} // namespace

std::string AudioModelError::describe(const std::exception_ptr& error)
{
    // An exception_ptr cannot be inspected directly, so the error is thrown again and sorted by
    // the handlers. It must not be null; the constructor tests for that before each call.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        // Reached by thrown values that do not derive from std::exception, such as an int.
        return "An unknown error occurred.";
    }
}

AudioModelError::AudioModelError(Payload payload)
    : m_payload(std::move(payload))
{
    // The text is built once, here, because what() is noexcept and returns a pointer that must
    // stay valid as long as the object does. The visitor needs a lambda for each alternative of
    // Payload, all returning std::string, or it does not compile.
    m_description
        = std::visit(Overloaded {
                         [](const ModelLoadFailed& error) {
                             std::string text = "Failed to load model '" + error.modelId + "': " + error.reason;
                             // With modelId "m", reason "no file" and an underlying error saying
                             // "denied", the text is "Failed to load model 'm': no file (denied)";
                             // without an underlying error the brackets are left out.
                             if (error.underlying)
                                 text += " (" + describe(error.underlying) + ")";
                             return text;
                         },
                         [](const WeightLoadingFailed& error) {
                             std::string text = "Failed to load weights from '" + error.path + "'";
                             if (error.underlying)
                                 text += ": " + describe(error.underlying);
                             return text;
                         },
                         [](const InferenceFailed& error) {
                             return "Inference failed during " + error.operation + ": " + error.reason;
                         },
                         [](const InvalidConfiguration& error) {
                             return "Invalid configuration for '" + error.model + "': " + error.reason;
                         },
                         [](const VoiceNotFound& error) {
                             return "Voice preset '" + error.voice + "' not found at '" + error.searchPath + "'";
                         },
                     },
            m_payload);
}

AudioModelError AudioModelError::modelLoadFailed(std::string modelId, std::string reason, std::exception_ptr underlying)
{
    // The struct chosen here also decides kind(), which casts the variant index; Kind and Payload
    // must therefore list their cases in the same order.
    return AudioModelError(ModelLoadFailed { std::move(modelId), std::move(reason), std::move(underlying) });
}

AudioModelError AudioModelError::weightLoadingFailed(std::string path, std::exception_ptr underlying)
{
    return AudioModelError(WeightLoadingFailed { std::move(path), std::move(underlying) });
}

AudioModelError AudioModelError::inferenceFailed(std::string operation, std::string reason)
{
    return AudioModelError(InferenceFailed { std::move(operation), std::move(reason) });
}

AudioModelError AudioModelError::invalidConfiguration(std::string model, std::string reason)
{
    return AudioModelError(InvalidConfiguration { std::move(model), std::move(reason) });
}

AudioModelError AudioModelError::voiceNotFound(std::string voice, std::string searchPath)
{
    return AudioModelError(VoiceNotFound { std::move(voice), std::move(searchPath) });
}

} // namespace AudioCommon
