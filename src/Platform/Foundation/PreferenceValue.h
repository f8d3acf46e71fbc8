// PreferenceValue.h - one stored preference: text, flag, integer, double, list, map or raw data.
//
// A plain copyable value; lists may mix element types and maps nest freely, so a store can hold
// whatever an older or damaged preferences file contains. Readers of a preference ask for the type
// they expect and treat anything else as absent (see Preferences).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Platform::Foundation {

class PreferenceValue;

using PreferenceList = std::vector<PreferenceValue>;
using PreferenceMap = std::map<std::string, PreferenceValue>;
using PreferenceData = std::vector<std::uint8_t>;

class PreferenceValue {
public:
    using Storage
        = std::variant<std::string, bool, std::int64_t, double, PreferenceList, PreferenceMap, PreferenceData>;

    PreferenceValue(std::string value)
        : m_storage(std::move(value))
    {
    }
    PreferenceValue(const char* value)
        : m_storage(std::string(value))
    {
    }
    PreferenceValue(std::string_view value)
        : m_storage(std::string(value))
    {
    }
    PreferenceValue(bool value)
        : m_storage(value)
    {
    }
    // Every integer type becomes a 64-bit integer (so `PreferenceValue(3)` is an integer, not a flag).
    PreferenceValue(int value)
        : m_storage(std::int64_t { value })
    {
    }
    PreferenceValue(long value)
        : m_storage(std::int64_t { value })
    {
    }
    PreferenceValue(long long value)
        : m_storage(std::int64_t { value })
    {
    }
    PreferenceValue(double value)
        : m_storage(value)
    {
    }
    PreferenceValue(PreferenceList value)
        : m_storage(std::move(value))
    {
    }
    PreferenceValue(PreferenceMap value)
        : m_storage(std::move(value))
    {
    }
    PreferenceValue(PreferenceData value)
        : m_storage(std::move(value))
    {
    }

    const Storage& storage() const { return m_storage; }

    // The value as the given type, or null when it holds another type.
    const std::string* asString() const { return std::get_if<std::string>(&m_storage); }
    const bool* asFlag() const { return std::get_if<bool>(&m_storage); }
    const std::int64_t* asInteger() const { return std::get_if<std::int64_t>(&m_storage); }
    const double* asDouble() const { return std::get_if<double>(&m_storage); }
    const PreferenceList* asList() const { return std::get_if<PreferenceList>(&m_storage); }
    const PreferenceMap* asMap() const { return std::get_if<PreferenceMap>(&m_storage); }
    const PreferenceData* asData() const { return std::get_if<PreferenceData>(&m_storage); }

    // Same type and same contents; doubles compare with ==, so a NaN never equals itself.
    friend bool operator==(const PreferenceValue& a, const PreferenceValue& b) { return a.m_storage == b.m_storage; }

private:
    Storage m_storage;
};

} // namespace Platform::Foundation
