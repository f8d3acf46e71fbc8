// AudioInputConfig.h - how a multi-channel audio file becomes the engine's mono input.
#pragma once

#include "CorvaneCore/JsonCoder.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Ventriq {

struct ChannelMode {
    enum class Kind { specificChannel, sumChannels };

    Kind kind = Kind::sumChannels;
    // specificChannel: the one zero-based channel index kept.
    std::int64_t channel = 0;
    // sumChannels: the channels summed; absent means all of them.
    std::optional<std::vector<std::int64_t>> channels;

    static ChannelMode specificChannel(std::int64_t index) { return { Kind::specificChannel, index, std::nullopt }; }
    static ChannelMode sumChannels(std::optional<std::vector<std::int64_t>> indexes = std::nullopt)
    {
        return { Kind::sumChannels, 0, std::move(indexes) };
    }

    // {"specificChannel": {"_0": index}} or {"sumChannels": {"_0": [indexes]}}, the "_0" of an absent
    // list left out. Decoding fails with a typeMismatch JsonCodingError unless exactly one case name is
    // a member; a missing or null list reads as absent, a missing channel index is keyNotFound.
    CorvaneCore::Json toJson() const;
    static ChannelMode fromJson(const CorvaneCore::Json& json);

    friend bool operator==(const ChannelMode& a, const ChannelMode& b)
    {
        if (a.kind != b.kind)
            return false;
        return a.kind == Kind::specificChannel ? a.channel == b.channel : a.channels == b.channels;
    }
};

struct AudioInputConfig {
    ChannelMode channelMode = ChannelMode::sumChannels();
    friend bool operator==(const AudioInputConfig&, const AudioInputConfig&) = default;
};

} // namespace Ventriq
