// RTTM.cpp - RTTM text in and out, independent of the process locale.
#include "SpeechVAD/Diarization/RTTM.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <optional>
#include <unordered_map>

namespace SpeechVAD {

namespace {

    void appendFixed3(std::string& out, float value)
    {
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
        out.append(buffer, result.ptr);
    }

    bool isRttmBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

    std::vector<std::string_view> rttmFields(std::string_view line)
    {
        std::vector<std::string_view> fields;
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && isRttmBlank(line[i]))
                ++i;
            const size_t begin = i;
            while (i < line.size() && !isRttmBlank(line[i]))
                ++i;
            if (i > begin)
                fields.push_back(line.substr(begin, i - begin));
        }
        return fields;
    }

    // The whole field as strtof reads it in the C locale; a leading blank cannot occur after splitting.
    std::optional<float> rttmNumber(std::string_view field)
    {
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        if (field.empty() || !cLocale)
            return std::nullopt;
        const std::string text(field);
        char* end = nullptr;
        const float value = strtof_l(text.c_str(), &end, cLocale);
        if (end != text.c_str() + text.size())
            return std::nullopt;
        return value;
    }

} // namespace

std::string RTTMSegment::rttmLine() const
{
    std::string line = "SPEAKER " + filename + " 1 ";
    appendFixed3(line, startTime);
    line += ' ';
    appendFixed3(line, duration);
    line += " <NA> <NA> " + speakerLabel + " <NA> <NA>";
    return line;
}

std::vector<RTTMSegment> toRTTM(std::span<const AudioCommon::DiarizedSegment> segments, std::string_view filename)
{
    std::vector<RTTMSegment> turns;
    turns.reserve(segments.size());
    for (const auto& s : segments)
        turns.push_back(
            { std::string(filename), s.startTime, s.endTime - s.startTime, "speaker_" + std::to_string(s.speakerId) });
    return turns;
}

std::string formatRTTM(std::span<const RTTMSegment> segments)
{
    std::string text;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += segments[i].rttmLine();
    }
    return text;
}

std::vector<AudioCommon::DiarizedSegment> parseRTTM(std::string_view text)
{
    std::vector<AudioCommon::DiarizedSegment> segments;
    std::unordered_map<std::string_view, int> ids;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t next = text.find('\n', pos);
        if (next == std::string_view::npos)
            next = text.size();
        std::string_view line = text.substr(pos, next - pos);
        pos = next + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (!line.starts_with("SPEAKER"))
            continue;
        const auto fields = rttmFields(line);
        if (fields.size() < 8)
            continue;
        const auto onset = rttmNumber(fields[3]);
        const auto duration = rttmNumber(fields[4]);
        // Outside text: a turn must have a finite place and length in time.
        if (!onset || !duration || !std::isfinite(*onset) || !std::isfinite(*duration) || *onset < 0 || *duration < 0)
            continue;
        const float end = *onset + *duration;
        if (!std::isfinite(end))
            continue;
        const auto [it, added] = ids.try_emplace(fields[7], static_cast<int>(ids.size()));
        segments.push_back({ *onset, end, it->second });
    }
    std::stable_sort(
        segments.begin(), segments.end(), [](const auto& a, const auto& b) { return a.startTime < b.startTime; });
    return segments;
}

} // namespace SpeechVAD
