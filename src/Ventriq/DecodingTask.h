// DecodingTask.h - what the decoder produces: text in the spoken language, or an English translation.
#pragma once

namespace Ventriq {

enum class DecodingTask {
    transcribe,
    translate,
};

} // namespace Ventriq
