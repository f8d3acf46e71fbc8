#include "TavrinMac/Text/ReplacementRule.h"

#include "Platform/Foundation/Preferences.h"
#include "Platform/Text/CharacterBreaks.h"
#include "Platform/Text/CharacterProperties.h"
#include "Platform/Text/Normalization.h"
#include "Platform/Text/Regex.h"
#include "Platform/Text/Utf16.h"
#include "TavrinMac/Text/Trimming.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <optional>

namespace TavrinMac {

namespace {

    using Json = nlohmann::json;
    using Platform::Foundation::PreferenceData;
    using Platform::Foundation::Uuid;
    using Platform::Text::CharacterBreaks;
    using Platform::Text::normalizedNFC;
    using Platform::Text::Regex;
    using Platform::Text::scalarAt;
    using Platform::Text::utf16;

    // The scalars that start a line-break character (a CR LF pair starts with CR).
    bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

    bool containsLineBreak(const std::string& text)
    {
        const std::u16string unicode = utf16(text);
        for (std::size_t i = 0; i < unicode.size(); i = Platform::Text::nextScalarIndex(unicode, i)) {
            if (isLineBreak(scalarAt(unicode, i)))
                return true;
        }
        return false;
    }

    bool isUsable(const ReplacementRule& rule)
    {
        return !trimmingWhitespaceAndNewlines(rule.spoken).empty()
            && !trimmingWhitespaceAndNewlines(rule.written).empty() && !containsLineBreak(rule.spoken)
            && !containsLineBreak(rule.written);
    }

    // One stored entry; nothing when it does not decode (which voids the whole list).
    std::optional<ReplacementRule> decodeRule(const Json& entry)
    {
        if (!entry.is_object())
            return std::nullopt;
        auto spoken = entry.find("spoken");
        auto written = entry.find("written");
        if (spoken == entry.end() || !spoken->is_string() || written == entry.end() || !written->is_string())
            return std::nullopt;
        ReplacementRule rule;
        rule.spoken = spoken->get<std::string>();
        rule.written = written->get<std::string>();
        auto id = entry.find("id");
        if (id == entry.end() || id->is_null()) {
            rule.id = Uuid::random();
        } else {
            if (!id->is_string())
                return std::nullopt;
            auto parsed = Uuid::parse(id->get_ref<const std::string&>());
            if (!parsed)
                return std::nullopt;
            rule.id = *parsed;
        }
        return rule;
    }

    // Letter or number, judged by the character's first scalar (a base letter with combining marks counts).
    bool firstIsLetterOrNumber(const std::u16string& text)
    {
        return Platform::Text::isLetterOrNumber(scalarAt(text, 0));
    }

    bool lastIsLetterOrNumber(CharacterBreaks& characters, const std::u16string& text)
    {
        return Platform::Text::isLetterOrNumber(scalarAt(text, characters.lastCharacterStart(text)));
    }

    // A pattern that matches `literal` only as written: ASCII punctuation and symbols are escaped (a backslash
    // before any other ASCII character is a literal in ICU patterns); everything else is literal already.
    std::u16string escapedPattern(const std::u16string& literal)
    {
        std::u16string escaped;
        for (std::size_t i = 0; i < literal.size(); i = Platform::Text::nextScalarIndex(literal, i)) {
            const char32_t c = scalarAt(literal, i);
            bool plain = c >= 0x80 || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
            if (!plain && c > 0x20 && c != 0x7F)
                escaped.push_back(u'\\');
            Platform::Text::appendScalar(escaped, c);
        }
        return escaped;
    }

} // namespace

std::vector<ReplacementRule> ReplacementRule::loadAll(const Platform::Foundation::Preferences& preferences)
{
    std::optional<PreferenceData> data = preferences.data(preferenceKey);
    if (!data)
        return {};
    Json parsed = Json::parse(data->begin(), data->end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array())
        return {};
    std::vector<ReplacementRule> rules;
    for (const Json& entry : parsed) {
        std::optional<ReplacementRule> rule = decodeRule(entry);
        if (!rule)
            return {};
        if (isUsable(*rule))
            rules.push_back(std::move(*rule));
    }
    return rules;
}

void ReplacementRule::saveAll(Platform::Foundation::Preferences& preferences, const std::vector<ReplacementRule>& rules)
{
    Json list = Json::array();
    for (const ReplacementRule& rule : rules)
        list.push_back(Json { { "id", rule.id.uuidString() }, { "spoken", rule.spoken }, { "written", rule.written } });
    std::string encoded;
    try {
        encoded = list.dump();
    } catch (const Json::exception&) {
        return; // text that is not UTF-8 cannot be encoded
    }
    preferences.setData(preferenceKey, PreferenceData(encoded.begin(), encoded.end()));
}

std::string ReplacementRule::apply(const std::vector<ReplacementRule>& rules, std::string_view text)
{
    if (rules.empty())
        return std::string(text);

    const std::u16string input = normalizedNFC(utf16(text));
    const std::size_t inputLength = input.size();
    CharacterBreaks characters;

    std::vector<std::pair<int64_t, const ReplacementRule*>> ordered;
    ordered.reserve(rules.size());
    for (const ReplacementRule& rule : rules)
        ordered.emplace_back(characters.count(utf16(rule.spoken)), &rule);
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    std::vector<Candidate> candidates;
    for (const auto& [unused, rule] : ordered) {
        const std::u16string spoken = normalizedNFC(utf16(rule->spoken));
        if (spoken.empty())
            continue;
        std::u16string pattern;
        if (firstIsLetterOrNumber(spoken))
            pattern.append(u"(?<![\\p{L}\\p{N}])");
        pattern.append(escapedPattern(spoken));
        if (lastIsLetterOrNumber(characters, spoken))
            pattern.append(u"(?![\\p{L}\\p{N}])");

        const Regex regex(pattern, Regex::CaseSensitivity::insensitive);
        if (!regex.isValid())
            continue;

        const std::u16string written = utf16(rule->written);
        const std::u16string writtenNormalized = normalizedNFC(written);
        const std::size_t writtenLength = written.size();
        const int64_t spokenLength = characters.count(spoken);
        for (const Regex::Match& match : regex.matches(input)) {
            if (writtenLength >= match.length) {
                const std::size_t stop = std::min(inputLength, match.start + writtenLength);
                if (normalizedNFC(std::u16string_view(input).substr(match.start, stop - match.start))
                    == writtenNormalized)
                    continue; // the written form is already there
            }
            candidates.push_back(
                Candidate { std::int64_t(match.start), std::int64_t(match.length), rule->written, spokenLength });
        }
    }

    if (candidates.empty())
        return Platform::Text::utf8(input);
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.location != b.location)
            return a.location < b.location;
        return a.spokenLength > b.spokenLength;
    });
    const std::u16string_view source(input);
    std::string result;
    std::size_t previousEnd = 0;
    for (const Candidate& candidate : candidates) {
        if (candidate.location < std::int64_t(previousEnd))
            continue;
        Platform::Text::appendUtf8(result, source.substr(previousEnd, std::size_t(candidate.location) - previousEnd));
        result += candidate.written;
        previousEnd = std::size_t(candidate.location + candidate.length);
    }
    Platform::Text::appendUtf8(result, source.substr(previousEnd));
    return result;
}

} // namespace TavrinMac
