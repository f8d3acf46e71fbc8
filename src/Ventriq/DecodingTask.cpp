// DecodingTask.cpp - text and JSON forms of the decoding task.
#include "Ventriq/DecodingTask.h"

namespace Ventriq {

std::string_view description(DecodingTask task) { return task == DecodingTask::translate ? "translate" : "transcribe"; }

Json JsonCoder<DecodingTask>::encode(DecodingTask task)
{
    Json json = Json::object();
    // The task is the key and its value an empty object, so translate is written as
    // {"translate":{}}.
    json[std::string(description(task))] = Json::object();
    return json;
}

DecodingTask JsonCoder<DecodingTask>::decode(const Json& json)
{
    requireJsonObject(json);
    bool transcribe = json.contains("transcribe");
    bool translate = json.contains("translate");
    // Equal flags mean neither key or both are present. Other keys are ignored, and the value
    // under the task key is not examined.
    if (transcribe == translate)
        throw JsonCodingError(JsonCodingError::Kind::typeMismatch, "Invalid number of keys found, expected one.");
    return transcribe ? DecodingTask::transcribe : DecodingTask::translate;
}

} // namespace Ventriq
