// AnyModel.h - a loaded model of any type, with the speech roles it can fill.
//
// Built from a shared pointer to the model; the roles are found by the model's own type (a model class may
// adopt several of the role interfaces). Copies share the model. A plain value; any thread.
#pragma once

#include "AudioCommon/Protocols/SpeechGenerationModel.h"
#include "AudioCommon/Protocols/SpeechRecognitionModel.h"
#include "AudioCommon/Protocols/StreamingVADProvider.h"

#include <memory>
#include <type_traits>

namespace AudioCommon {

class AnyModel {
public:
    AnyModel() = default;
    template <class T>
    AnyModel(std::shared_ptr<T> model) // NOLINT(google-explicit-constructor): any model converts
        : m_object(model)
    {
        if constexpr (std::is_polymorphic_v<T>) {
            m_vad = std::dynamic_pointer_cast<StreamingVADProvider>(model);
            m_stt = std::dynamic_pointer_cast<SpeechRecognitionModel>(model);
            m_tts = std::dynamic_pointer_cast<SpeechGenerationModel>(model);
        }
    }

    // The model itself, as whatever type it was built from.
    const std::shared_ptr<const void>& object() const { return m_object; }
    bool hasValue() const { return m_object != nullptr; }

    // The model as a role interface; null when it does not adopt it.
    const std::shared_ptr<StreamingVADProvider>& vad() const { return m_vad; }
    const std::shared_ptr<SpeechRecognitionModel>& stt() const { return m_stt; }
    const std::shared_ptr<SpeechGenerationModel>& tts() const { return m_tts; }

private:
    std::shared_ptr<const void> m_object;
    std::shared_ptr<StreamingVADProvider> m_vad;
    std::shared_ptr<SpeechRecognitionModel> m_stt;
    std::shared_ptr<SpeechGenerationModel> m_tts;
};

} // namespace AudioCommon
