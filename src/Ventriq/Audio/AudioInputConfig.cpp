// AudioInputConfig.cpp - the JSON form of the channel mode: one member named after the case.
#include "Ventriq/Audio/AudioInputConfig.h"

using CorvaneCore::decodeJsonKey;
using CorvaneCore::decodeJsonKeyIfPresent;
using CorvaneCore::encodeJsonKey;
using CorvaneCore::Json;
using CorvaneCore::JsonCodingError;
using CorvaneCore::requireJsonObject;

namespace Ventriq {

namespace {

    // Writes a ChannelMode as an object with one member named after its kind, and reads it back.
    // Both directions share these keys, so changing one makes JSON written earlier unreadable.
    constexpr const char* specificChannelKey = "specificChannel";
    constexpr const char* sumChannelsKey = "sumChannels";
    constexpr const char* payloadKey = "_0";

} // namespace

Json ChannelMode::toJson() const
{
    Json payload = Json::object();
    // Only the field that belongs to the kind is written; the other one is dropped.
    if (kind == Kind::specificChannel)
        encodeJsonKey(payload, payloadKey, channel);
    else
        encodeJsonKey(payload, payloadKey, channels);
    Json json = Json::object();
    json[kind == Kind::specificChannel ? specificChannelKey : sumChannelsKey] = std::move(payload);
    return json;
}

ChannelMode ChannelMode::fromJson(const Json& json)
{
    requireJsonObject(json);
    const bool specific = json.contains(specificChannelKey);
    const bool sum = json.contains(sumChannelsKey);
    // Equal means that both names are present or both are missing, and either is refused.
    if (specific == sum)
        throw JsonCodingError(JsonCodingError::Kind::typeMismatch, "Invalid number of keys found, expected one.");
    if (specific)
        return specificChannel(decodeJsonKey<std::int64_t>(json.at(specificChannelKey), payloadKey));
    // {"sumChannels": {"_0": [0, 1]}} sums channels 0 and 1, while {"sumChannels": {}} sums all of
    // them.
    return sumChannels(decodeJsonKeyIfPresent<std::vector<std::int64_t>>(json.at(sumChannelsKey), payloadKey));
}

} // namespace Ventriq
