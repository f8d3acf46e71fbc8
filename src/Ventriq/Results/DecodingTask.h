// DecodingTask.h - what the decoder produces: text in the spoken language, or an English translation.
//
// JSON form: an object with one key, the task's text form, holding an empty object
// ({"transcribe":{}}). Of a decoded object's keys only "transcribe" and "translate" count, and
// exactly one of them must be there.
#pragma once

#include "CorvaneCore/JsonCoder.h"

#include <string_view>

namespace Ventriq {

enum class DecodingTask {
    transcribe,
    translate,
};

// "transcribe" or "translate".
std::string_view description(DecodingTask task);

} // namespace Ventriq

template <> struct CorvaneCore::JsonCoder<Ventriq::DecodingTask> {
    static CorvaneCore::Json encode(Ventriq::DecodingTask task);
    static Ventriq::DecodingTask decode(const CorvaneCore::Json& json);
};
