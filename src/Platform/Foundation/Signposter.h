// Signposter.h - named intervals (begin/end with an id) that mark where time goes.
//
// The stand-in for signposts: LogSignposter writes each begin and end at debug level through a
// Logger, with the interval's length at the end; RecordingSignposter (the fake) keeps them for
// tests. Both may be used from any thread. Names are fixed labels: never dictated text.
#pragma once

#include "Platform/Foundation/Logger.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Foundation {

class Signposter {
public:
    using IntervalID = std::uint64_t;

    virtual ~Signposter() = default;
    // Starts an interval and returns its id (unique within this signposter).
    virtual IntervalID beginInterval(std::string_view name) = 0;
    // Ends the interval `id` begun under `name`; an unknown id is ended without a length.
    virtual void endInterval(std::string_view name, IntervalID id) = 0;
};

// Begins an interval now and ends it when the scope is left.
class SignpostInterval {
public:
    SignpostInterval(Signposter& signposter, std::string name)
        : m_signposter(signposter)
        , m_name(std::move(name))
        , m_id(signposter.beginInterval(m_name))
    {
    }
    ~SignpostInterval() { m_signposter.endInterval(m_name, m_id); }
    SignpostInterval(const SignpostInterval&) = delete;
    SignpostInterval& operator=(const SignpostInterval&) = delete;

private:
    Signposter& m_signposter;
    std::string m_name;
    Signposter::IntervalID m_id;
};

class LogSignposter final : public Signposter {
public:
    LogSignposter(std::string subsystem, std::string category);

    IntervalID beginInterval(std::string_view name) override;
    void endInterval(std::string_view name, IntervalID id) override;

private:
    Logger m_logger;
    std::mutex m_mutex;
    IntervalID m_nextId = 1;
    std::map<IntervalID, std::chrono::steady_clock::time_point> m_open;
};

class RecordingSignposter final : public Signposter {
public:
    struct Entry {
        enum class Kind { begin, end };
        Kind kind;
        std::string name;
        IntervalID id;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    IntervalID beginInterval(std::string_view name) override;
    void endInterval(std::string_view name, IntervalID id) override;

    // Everything recorded so far, in call order.
    std::vector<Entry> entries() const;

private:
    mutable std::mutex m_mutex;
    IntervalID m_nextId = 1;
    std::vector<Entry> m_entries;
};

} // namespace Platform::Foundation
