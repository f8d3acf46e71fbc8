// WordTiming.h - one recognised word with its tokens, times (seconds) and probability. A value.
#pragma once

#include "CorvaneCore/JsonCoder.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Ventriq {

struct WordTiming {
    std::string word {};
    std::vector<std::int64_t> tokens {};
    float start = 0;
    float end = 0;
    float probability = 0;

    float duration() const { return end - start; }

    // Keys "word", "tokens", "start", "end", "probability"; all required.
    CorvaneCore::Json toJson() const;
    static WordTiming fromJson(const CorvaneCore::Json& json);

    friend bool operator==(const WordTiming&, const WordTiming&) = default;
};

} // namespace Ventriq

template <> struct std::hash<Ventriq::WordTiming> {
    std::size_t operator()(const Ventriq::WordTiming& timing) const noexcept;
};
