// DecodingTask.cpp - text and JSON forms of the decoding task.
#include "Ventriq/Results/DecodingTask.h"

using CorvaneCore::Json;
using CorvaneCore::JsonCodingError;
using CorvaneCore::requireJsonObject;

namespace Ventriq {

// Gives each decoding task its text form and uses that text as the single key of its JSON object.
// Decoding looks only at which key is present, not at the value under it.
std::string_view description(DecodingTask task) { return task == DecodingTask::translate ? "translate" : "transcribe"; }

} // namespace Ventriq

Json CorvaneCore::JsonCoder<Ventriq::DecodingTask>::encode(Ventriq::DecodingTask task)
{
    Json json = Json::object();
    json[std::string(Ventriq::description(task))] = Json::object();
    return json;
}

Ventriq::DecodingTask CorvaneCore::JsonCoder<Ventriq::DecodingTask>::decode(const Json& json)
{
    requireJsonObject(json);
    bool transcribe = json.contains("transcribe");
    bool translate = json.contains("translate");
    // Equal flags mean neither key or both, so this one test rejects {} as well as an object
    // holding both tasks.
    if (transcribe == translate)
        throw JsonCodingError(JsonCodingError::Kind::typeMismatch, "Invalid number of keys found, expected one.");
    return transcribe ? Ventriq::DecodingTask::transcribe : Ventriq::DecodingTask::translate;
}
