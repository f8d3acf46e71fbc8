// ParakeetVocabulary.cpp - vocab.json reading and the ids-to-text rule.
#include "ParakeetASR/ParakeetVocabulary.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

namespace ParakeetASR {

namespace {

    using Json = nlohmann::json;

    constexpr std::string_view wordMark = "\u2581";

    // A decimal id: one optional sign, then one or more ASCII digits, within 64 bits.
    std::optional<std::int64_t> parseId(std::string_view name)
    {
        bool negative = false;
        if (!name.empty() && (name.front() == '+' || name.front() == '-')) {
            negative = name.front() == '-';
            name.remove_prefix(1);
        }
        if (name.empty())
            return std::nullopt;
        std::uint64_t magnitude = 0;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), magnitude);
        if (error != std::errc() || end != name.data() + name.size())
            return std::nullopt;
        constexpr std::uint64_t largest = std::uint64_t(std::numeric_limits<std::int64_t>::max());
        if (!negative && magnitude > largest)
            return std::nullopt;
        if (negative && magnitude > largest + 1)
            return std::nullopt;
        if (negative)
            return magnitude == largest + 1 ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(magnitude);
        return std::int64_t(magnitude);
    }

    // Length in bytes of the horizontal space (tab or a Unicode space separator) that `text` starts with,
    // or 0.
    std::size_t leadingSpaceLength(std::string_view text)
    {
        static constexpr std::string_view spaces[]
            = { " ", "\t", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
                  "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000" };
        for (std::string_view space : spaces) {
            if (text.starts_with(space))
                return space.size();
        }
        return 0;
    }

    std::size_t trailingSpaceLength(std::string_view text)
    {
        // Every separator above is at most three bytes long.
        for (std::size_t length = 1; length <= std::min<std::size_t>(3, text.size()); ++length) {
            if (leadingSpaceLength(text.substr(text.size() - length)) == length)
                return length;
        }
        return 0;
    }

} // namespace

ParakeetVocabulary ParakeetVocabulary::load(const std::filesystem::path& url)
{
    std::ifstream stream(url, std::ios::binary);
    std::ostringstream text;
    if (stream.is_open())
        text << stream.rdbuf();
    if (!stream.is_open() || stream.bad())
        throw std::filesystem::filesystem_error(
            "Cannot read the vocabulary", url, std::make_error_code(std::errc::io_error));
    return parse(text.str());
}

ParakeetVocabulary ParakeetVocabulary::parse(std::string_view json)
{
    const Json root = Json::parse(json);
    if (!root.is_object())
        throw Json::type_error::create(302, std::string("type must be object, but is ") + root.type_name(), &root);
    ParakeetVocabulary vocabulary;
    vocabulary.idToToken.reserve(root.size());
    for (const auto& [name, value] : root.items()) {
        if (!value.is_string())
            throw Json::type_error::create(
                302, std::string("type must be string, but is ") + value.type_name(), &value);
        if (const std::optional<std::int64_t> id = parseId(name))
            vocabulary.idToToken[*id] = value.get<std::string>();
    }
    return vocabulary;
}

std::string ParakeetVocabulary::decode(std::span<const std::int64_t> ids) const
{
    std::string text;
    for (std::int64_t id : ids) {
        auto found = idToToken.find(id);
        if (found == idToToken.end())
            continue;
        std::string_view piece = found->second;
        for (std::size_t at = piece.find(wordMark); at != std::string_view::npos; at = piece.find(wordMark)) {
            text.append(piece.substr(0, at));
            text.push_back(' ');
            piece.remove_prefix(at + wordMark.size());
        }
        text.append(piece);
    }
    std::string_view trimmed = text;
    while (std::size_t length = leadingSpaceLength(trimmed))
        trimmed.remove_prefix(length);
    while (std::size_t length = trailingSpaceLength(trimmed))
        trimmed.remove_suffix(length);
    return std::string(trimmed);
}

} // namespace ParakeetASR
