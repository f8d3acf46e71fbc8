#include "TavrinMac/Text/ReplacementRule.h"

#include "Platform/Foundation/Preferences.h"
#include "TavrinMac/Text/Trimming.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <optional>

namespace TavrinMac {

namespace {

using Json = nlohmann::json;
using Platform::Foundation::PreferenceData;
using Platform::Foundation::Uuid;

// The scalars that start a line-break character (a CR LF pair starts with CR).
bool isLineBreak(UChar32 c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool containsLineBreak(const std::string& text)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
        if (isLineBreak(unicode.char32At(i)))
            return true;
    }
    return false;
}

bool isUsable(const ReplacementRule& rule)
{
    return !trimmingWhitespaceAndNewlines(rule.spoken).empty() && !trimmingWhitespaceAndNewlines(rule.written).empty()
        && !containsLineBreak(rule.spoken) && !containsLineBreak(rule.written);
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

class Characters {
public:
    Characters()
    {
        UErrorCode status = U_ZERO_ERROR;
        m_iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            m_iterator.reset();
    }

    // Extended grapheme clusters of `text` (code points when ICU has no break rules).
    int64_t count(const icu::UnicodeString& text)
    {
        if (!m_iterator)
            return text.countChar32();
        m_iterator->setText(text);
        int64_t count = 0;
        for (int32_t at = m_iterator->next(); at != icu::BreakIterator::DONE; at = m_iterator->next())
            ++count;
        return count;
    }

    // Letter or number, judged by the character's first scalar (a base letter with combining marks counts).
    bool firstIsLetterOrNumber(const icu::UnicodeString& text) { return isLetterOrNumber(text.char32At(0)); }
    bool lastIsLetterOrNumber(const icu::UnicodeString& text)
    {
        int32_t start = text.moveIndex32(text.length(), -1);
        if (m_iterator) {
            m_iterator->setText(text);
            start = m_iterator->preceding(text.length());
        }
        return isLetterOrNumber(text.char32At(start));
    }

private:
    static bool isLetterOrNumber(UChar32 c)
    {
        return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
    }

    std::unique_ptr<icu::BreakIterator> m_iterator;
};

// A pattern that matches `literal` only as written: ASCII punctuation and symbols are escaped (a backslash
// before any other ASCII character is a literal in ICU patterns); everything else is literal already.
icu::UnicodeString escapedPattern(const icu::UnicodeString& literal)
{
    icu::UnicodeString escaped;
    for (int32_t i = 0; i < literal.length(); i = literal.moveIndex32(i, 1)) {
        UChar32 c = literal.char32At(i);
        bool plain = c >= 0x80 || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (!plain && c > 0x20 && c != 0x7F)
            escaped.append(u'\\');
        escaped.append(c);
    }
    return escaped;
}

icu::UnicodeString normalized(const icu::Normalizer2* nfc, const icu::UnicodeString& text)
{
    if (!nfc)
        return text;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString result = nfc->normalize(text, status);
    return U_SUCCESS(status) ? result : text;
}

void appendUtf8(std::string& out, const icu::UnicodeString& text, int32_t start, int32_t end)
{
    text.tempSubString(start, end - start).toUTF8String(out);
}

} // namespace

std::vector<ReplacementRule> ReplacementRule::loadAll(const Platform::Foundation::Preferences& preferences)
{
    std::optional<PreferenceData> data = preferences.data(kPreferenceKey);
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
    preferences.setData(kPreferenceKey, PreferenceData(encoded.begin(), encoded.end()));
}

std::string ReplacementRule::apply(const std::vector<ReplacementRule>& rules, std::string_view text)
{
    if (rules.empty())
        return std::string(text);

    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        nfc = nullptr;
    const icu::UnicodeString input
        = normalized(nfc, icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))));
    const int32_t inputLength = input.length();
    Characters characters;

    std::vector<std::pair<int64_t, const ReplacementRule*>> ordered;
    ordered.reserve(rules.size());
    for (const ReplacementRule& rule : rules)
        ordered.emplace_back(characters.count(icu::UnicodeString::fromUTF8(rule.spoken)), &rule);
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    std::vector<Candidate> candidates;
    for (const auto& [unused, rule] : ordered) {
        const icu::UnicodeString spoken = normalized(nfc, icu::UnicodeString::fromUTF8(rule->spoken));
        if (spoken.isEmpty())
            continue;
        icu::UnicodeString pattern;
        if (characters.firstIsLetterOrNumber(spoken))
            pattern.append(u"(?<![\\p{L}\\p{N}])");
        pattern.append(escapedPattern(spoken));
        if (characters.lastIsLetterOrNumber(spoken))
            pattern.append(u"(?![\\p{L}\\p{N}])");

        status = U_ZERO_ERROR;
        icu::RegexMatcher matcher(pattern, input, UREGEX_CASE_INSENSITIVE, status);
        if (U_FAILURE(status))
            continue;

        const icu::UnicodeString written = icu::UnicodeString::fromUTF8(rule->written);
        const icu::UnicodeString writtenNormalized = normalized(nfc, written);
        const int32_t writtenLength = written.length();
        const int64_t spokenLength = characters.count(spoken);
        while (matcher.find(status) && U_SUCCESS(status)) {
            const int32_t start = matcher.start(status);
            const int32_t end = matcher.end(status);
            if (U_FAILURE(status) || end <= start)
                break;
            if (writtenLength >= end - start) {
                const int32_t stop = std::min(inputLength, start + writtenLength);
                if (normalized(nfc, input.tempSubString(start, stop - start)) == writtenNormalized)
                    continue; // the written form is already there
            }
            candidates.push_back(Candidate { start, end - start, rule->written, spokenLength });
        }
    }

    std::string result;
    if (candidates.empty()) {
        input.toUTF8String(result);
        return result;
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.location != b.location)
            return a.location < b.location;
        return a.spokenLength > b.spokenLength;
    });
    int32_t previousEnd = 0;
    for (const Candidate& candidate : candidates) {
        if (candidate.location < previousEnd)
            continue;
        appendUtf8(result, input, previousEnd, static_cast<int32_t>(candidate.location));
        result += candidate.written;
        previousEnd = static_cast<int32_t>(candidate.location + candidate.length);
    }
    appendUtf8(result, input, previousEnd, inputLength);
    return result;
}

} // namespace TavrinMac
