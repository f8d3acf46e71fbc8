// ReplacementRule.h - the user's dictionary of replacements ("spoken" form -> "written" form), its
// stored list and how it rewrites a dictated text.
//
// Stateless: loadAll, saveAll and apply hold nothing between calls. The session and the rules editor
// call them on the main thread, like the preferences they read and write.
#pragma once

#include "Platform/Foundation/Uuid.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Foundation {
class Preferences;
}

namespace TavrinMac {

struct ReplacementRule {
    // The preference that holds the whole list: data, the UTF-8 JSON array of the rules.
    static constexpr std::string_view preferenceKey = "replacementRules";

    Platform::Foundation::Uuid id;
    std::string spoken;
    std::string written;

    friend bool operator==(const ReplacementRule&, const ReplacementRule&) = default;

    // One place where a rule matched during one application of the rules.
    struct Candidate {
        std::int64_t location = 0; // UTF-16 code units into the normalised text
        std::int64_t length = 0;
        std::string written;
        std::int64_t spokenLength = 0; // characters of the normalised spoken form
    };

    // The stored list without the rules that cannot apply (blank spoken or written form, or a line break
    // in either); kept rules are returned untrimmed, in stored order. Never fails: a missing value, a
    // value that is not data, or data that is not a JSON list of rules (one bad entry is enough) all
    // give an empty list. A missing "id" gets a fresh random identifier.
    static std::vector<ReplacementRule> loadAll(const Platform::Foundation::Preferences& preferences);

    // Stores `rules` as they are (no clean-up), replacing the stored list. When a rule cannot be encoded
    // (text that is not UTF-8) nothing is stored and nothing is reported.
    static void saveAll(Platform::Foundation::Preferences& preferences, const std::vector<ReplacementRule>& rules);

    // `text` with every rule applied: the text is brought to canonical composition (NFC), each rule's
    // spoken form is searched literally and case-insensitively, with a word-boundary test on a side that
    // ends in a letter or number; the earliest match wins, then the longer spoken form, then list order.
    // Replacements are never scanned again. With no rules the text comes back unchanged. Never fails.
    static std::string apply(const std::vector<ReplacementRule>& rules, std::string_view text);
};

} // namespace TavrinMac
