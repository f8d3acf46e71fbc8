// TranscriptionResultStruct.cpp - JSON form of the plain result.
#include "Ventriq/Results/TranscriptionResultStruct.h"

using CorvaneCore::decodeJsonKey;
using CorvaneCore::decodeJsonKeyIfPresent;
using CorvaneCore::encodeJsonKey;
using CorvaneCore::Json;

namespace Ventriq {

Json TranscriptionResultStruct::toJson() const
{
    Json json = Json::object();
    encodeJsonKey(json, "text", text);
    encodeJsonKey(json, "segments", segments);
    encodeJsonKey(json, "language", language);
    encodeJsonKey(json, "timings", timings);
    // An absent seek time adds no key, whereas TranscriptionResult::toJson() writes a null.
    encodeJsonKey(json, "seekTime", seekTime);
    return json;
}

TranscriptionResultStruct TranscriptionResultStruct::fromJson(const Json& json)
{
    TranscriptionResultStruct result;
    result.text = decodeJsonKey<std::string>(json, "text");
    result.segments = decodeJsonKey<std::vector<TranscriptionSegment>>(json, "segments");
    result.language = decodeJsonKey<std::string>(json, "language");
    result.timings = decodeJsonKey<TranscriptionTimings>(json, "timings");
    // A missing key and a null both give an empty optional. This reads whatever
    // TranscriptionResult writes, but the reverse fails without a seek time, because
    // TranscriptionResult::fromJson() insists on the key.
    result.seekTime = decodeJsonKeyIfPresent<float>(json, "seekTime");
    return result;
}

} // namespace Ventriq
