// ModelSupportConfig.cpp - merging, disabled lists, device lookup and JSON of the support table.
#include "Ventriq/Models/ModelSupportConfig.h"

#include "CorvaneCore/JsonCodingError.h"
#include "CorvaneCore/Logging.h"
#include "CorvaneCore/SupportUtilities.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

using CorvaneCore::decodeJsonKey;
using CorvaneCore::decodeJsonKeyIfPresent;
using CorvaneCore::encodeJsonKey;
using CorvaneCore::Json;
using CorvaneCore::JsonCodingError;
using CorvaneCore::Logging;
using CorvaneCore::removingDuplicates;

namespace Ventriq {

namespace {

    // Turns a support table into answers about which models a device may run. A table read from
    // JSON is first checked against the size limits, then built by the constructor, which may
    // merge in the built-in rows and afterwards derives the known models, the default support and
    // each row's disabled list, in that order. Lookups only read the finished table. The built-in
    // table goes through the same constructor with merging switched off, since it is itself what
    // gets merged.
    std::vector<std::string> knownModelsOf(const std::vector<DeviceSupport>& rows)
    {
        std::vector<std::string> all;
        for (const auto& row : rows)
            all.insert(all.end(), row.models.supported.begin(), row.models.supported.end());
        return removingDuplicates(all);
    }

    // Adds the built-in table to the given rows. A row that shares an identifier with a built-in
    // one gains that row's models but keeps its own default, chips and identifiers; built-in rows
    // that share none are appended whole. Identifiers are compared for equality here, not as
    // prefixes: a given "iPhone14" meets the built-in "iPhone14", but "iPhone14,2" does not.
    std::vector<DeviceSupport> mergedWithFallback(std::vector<DeviceSupport> rows)
    {
        const auto& builtIn = fallbackModelSupportConfig().deviceSupports;
        // Collected from all given rows before anything is appended, so the last loop tests
        // built-in rows against the given table alone.
        std::unordered_set<std::string> givenIdentifiers;
        for (const auto& row : rows)
            givenIdentifiers.insert(row.identifiers.begin(), row.identifiers.end());

        for (auto& row : rows) {
            // The first built-in row with a common identifier is taken, and the search stops
            // there; the inner break leaves only the identifier loop, hence the second test of
            // `match`.
            const DeviceSupport* match = nullptr;
            for (const auto& candidate : builtIn) {
                for (const auto& identifier : candidate.identifiers) {
                    if (std::find(row.identifiers.begin(), row.identifiers.end(), identifier)
                        != row.identifiers.end()) {
                        match = &candidate;
                        break;
                    }
                }
                if (match)
                    break;
            }
            if (!match)
                continue;
            // Both lists usually overlap, so the joined list is stripped of repeats. A row with {
            // a, b } that meets a built-in { b, c } ends up supporting a, b and c.
            std::vector<std::string> supported = row.models.supported;
            supported.insert(supported.end(), match->models.supported.begin(), match->models.supported.end());
            row.models.supported = removingDuplicates(supported);
            // Any earlier list no longer fits the longer `supported`; the constructor fills it
            // again through computeDisabledModels().
            row.models.disabled.clear();
        }
        for (const auto& candidate : builtIn) {
            // One common identifier is enough to keep a built-in row from being appended, as it
            // has already been considered for merging above.
            bool shared = std::any_of(candidate.identifiers.begin(), candidate.identifiers.end(),
                [&](const std::string& identifier) { return givenIdentifiers.contains(identifier); });
            if (!shared)
                rows.push_back(candidate);
        }
        return rows;
    }

    // The argument completes the sentence in the message, so it has to read as an object, such as
    // "more than 5 rows". Throwing the JSON error type lets a caller of fromJson() handle an
    // oversized table like any other undecodable one.
    [[noreturn]] void tooLarge(const std::string& what)
    {
        throw JsonCodingError(JsonCodingError::Kind::dataCorrupted, "The model support table holds " + what + ".");
    }

    void checkName(const std::string& name)
    {
        if (name.size() > ModelSupportConfig::maxNameLength)
            tooLarge("a name longer than " + std::to_string(ModelSupportConfig::maxNameLength) + " bytes");
    }

    // Every row's disabled list holds up to every known model: a downloaded table is held to what the
    // published ones need, so the lists stay a few MB at most.
    void checkTableBounds(const std::vector<DeviceSupport>& rows)
    {
        // The limits are inclusive: a table with exactly maxRows rows passes. The row count is
        // tested before the rows are walked, and each row's list sizes before its names, so the
        // work is bounded too.
        if (rows.size() > ModelSupportConfig::maxRows)
            tooLarge("more than " + std::to_string(ModelSupportConfig::maxRows) + " rows");
        std::size_t models = 0;
        for (const auto& row : rows) {
            if (row.identifiers.size() > ModelSupportConfig::maxIdentifiersPerRow)
                tooLarge(
                    "a row of more than " + std::to_string(ModelSupportConfig::maxIdentifiersPerRow) + " identifiers");
            if (row.models.supported.size() > ModelSupportConfig::maxModelsPerRow)
                tooLarge("a row of more than " + std::to_string(ModelSupportConfig::maxModelsPerRow) + " models");
            // A model listed by several rows counts once for each, so this bounds the total of
            // entries and not of distinct names.
            models += row.models.supported.size();
            for (const auto& identifier : row.identifiers)
                checkName(identifier);
            for (const auto& model : row.models.supported)
                checkName(model);
            checkName(row.models.defaultModel);
        }
        if (models > ModelSupportConfig::maxModels)
            tooLarge("more than " + std::to_string(ModelSupportConfig::maxModels) + " models in all");
    }

    // Formats a list for the log, for example ["iPhone14", "iPad14,1"]. The quotes matter because
    // identifiers can contain commas themselves.
    std::string quotedList(const std::vector<std::string>& items)
    {
        std::string text = "[";
        for (std::size_t index = 0; index < items.size(); ++index) {
            if (index > 0)
                text += ", ";
            text += "\"" + items[index] + "\"";
        }
        return text + "]";
    }

    // The built-in table before its derived fields are filled.
    ModelSupportConfig makeFallback()
    {
        // The five lists are named apart from the rows because rows can share one, as the A15 and
        // A16 rows share l2. l4 contains each name found in the other four, so the rows using it
        // end up with nothing disabled, while l5 with 6 of the 22 names leaves 16.
        const std::vector<std::string> l1 { "openai_whisper-base", "openai_whisper-base.en", "openai_whisper-tiny",
            "openai_whisper-tiny.en" };
        const std::vector<std::string> l2 { "openai_whisper-tiny", "openai_whisper-tiny.en", "openai_whisper-base",
            "openai_whisper-base.en", "openai_whisper-small", "openai_whisper-small.en",
            "openai_whisper-large-v2_949MB", "openai_whisper-large-v2_turbo_955MB", "openai_whisper-large-v3_947MB",
            "openai_whisper-large-v3_turbo_954MB", "distil-whisper_distil-large-v3_594MB",
            "distil-whisper_distil-large-v3_turbo_600MB", "openai_whisper-large-v3-v20240930_626MB",
            "openai_whisper-large-v3-v20240930_turbo_632MB" };
        const std::vector<std::string> l3 { "openai_whisper-tiny", "openai_whisper-tiny.en", "openai_whisper-base",
            "openai_whisper-base.en", "openai_whisper-small", "openai_whisper-small.en", "openai_whisper-large-v2",
            "openai_whisper-large-v2_949MB", "openai_whisper-large-v3", "openai_whisper-large-v3_947MB",
            "distil-whisper_distil-large-v3", "distil-whisper_distil-large-v3_594MB",
            "openai_whisper-large-v3-v20240930_626MB" };
        const std::vector<std::string> l4 { "openai_whisper-tiny", "openai_whisper-tiny.en", "openai_whisper-base",
            "openai_whisper-base.en", "openai_whisper-small", "openai_whisper-small.en", "openai_whisper-large-v2",
            "openai_whisper-large-v2_949MB", "openai_whisper-large-v2_turbo", "openai_whisper-large-v2_turbo_955MB",
            "openai_whisper-large-v3", "openai_whisper-large-v3_947MB", "openai_whisper-large-v3_turbo",
            "openai_whisper-large-v3_turbo_954MB", "distil-whisper_distil-large-v3",
            "distil-whisper_distil-large-v3_594MB", "distil-whisper_distil-large-v3_turbo",
            "distil-whisper_distil-large-v3_turbo_600MB", "openai_whisper-large-v3-v20240930",
            "openai_whisper-large-v3-v20240930_turbo", "openai_whisper-large-v3-v20240930_626MB",
            "openai_whisper-large-v3-v20240930_turbo_632MB" };
        const std::vector<std::string> l5 { "openai_whisper-tiny", "openai_whisper-tiny.en", "openai_whisper-base",
            "openai_whisper-base.en", "openai_whisper-small", "openai_whisper-small.en" };

        // Prefixes overlap between rows on purpose of the lookup's longest-match rule, not of row
        // order. "iPad13,16" also starts with the A14 row's "iPad13,1", but the longer entry puts
        // it in the M1 row; likewise "iPad15,7" beats "iPad15".
        std::vector<DeviceSupport> rows {
            { "A12, A13, S9, S10", { "iPhone11", "iPhone12", "iPad12,1", "iPad12,2", "Watch7", "Watch8" },
                { "openai_whisper-tiny", l1, {} } },
            { "A16, A17 Pro, A18",
                { "iPhone15", "iPhone16", "iPhone17", "iPad15,7", "iPad15,8", "iPad16,1", "iPad16,2" },
                { "openai_whisper-base", l2, {} } },
            { "M1",
                { "MacBookPro17,1", "MacBookPro18,1", "MacBookPro18,2", "MacBookPro18,3", "MacBookPro18,4",
                    "MacBookAir10,1", "Macmini9,1", "iMac21,1", "iMac21,2", "Mac13", "iPad13,4", "iPad13,5", "iPad13,6",
                    "iPad13,7", "iPad13,8", "iPad13,9", "iPad13,10", "iPad13,11", "iPad13,16", "iPad13,17" },
                { "openai_whisper-large-v3-v20240930_626MB", l3, {} } },
            { "M2, M3, M4",
                { "Mac14", "Mac15", "Mac16", "iPad14,3", "iPad14,4", "iPad14,5", "iPad14,6", "iPad14,8", "iPad14,9",
                    "iPad14,10", "iPad14,11", "iPad15", "iPad16" },
                { "openai_whisper-large-v3-v20240930", l4, {} } },
            { "A14", { "iPhone13", "iPad13,1", "iPad13,2", "iPad13,18", "iPad13,19" },
                { "openai_whisper-base", l5, {} } },
            { "A15", { "iPhone14", "iPad14,1", "iPad14,2" }, { "openai_whisper-base", l2, {} } },
        };
        // Merging must be off here: with `true` the constructor would call
        // fallbackModelSupportConfig() while its static table is still being initialised.
        return ModelSupportConfig("ventriq-coreml-fallback", "0.4", std::move(rows), false);
    }

} // namespace

// The disabled list is not written, because it depends on the whole table and is derived again
// when one is built.
Json ModelSupport::toJson() const
{
    Json json = Json::object();
    encodeJsonKey(json, "default", defaultModel);
    encodeJsonKey(json, "supported", supported);
    return json;
}

// Leaves `disabled` empty; it is filled once the row is part of a ModelSupportConfig. A missing
// key is an error from the decoder.
ModelSupport ModelSupport::fromJson(const Json& json)
{
    ModelSupport support;
    support.defaultModel = decodeJsonKey<std::string>(json, "default");
    support.supported = decodeJsonKey<std::vector<std::string>>(json, "supported");
    return support;
}

Json DeviceSupport::toJson() const
{
    Json json = Json::object();
    encodeJsonKey(json, "chips", chips);
    encodeJsonKey(json, "identifiers", identifiers);
    encodeJsonKey(json, "models", models);
    return json;
}

DeviceSupport DeviceSupport::fromJson(const Json& json)
{
    DeviceSupport support;
    support.chips = decodeJsonKeyIfPresent<std::string>(json, "chips");
    support.identifiers = decodeJsonKey<std::vector<std::string>>(json, "identifiers");
    support.models = decodeJsonKey<ModelSupport>(json, "models");
    return support;
}

// The parameters share the members' names and have been moved from, so the body must go through
// `this->` to reach the real values.
ModelSupportConfig::ModelSupportConfig(
    std::string repoName, std::string repoVersion, std::vector<DeviceSupport> deviceSupports, bool includeFallback)
    : repoName(std::move(repoName))
    , repoVersion(std::move(repoVersion))
    , deviceSupports(std::move(deviceSupports))
{
    // Merges when the given name occurs within the built-in name, so "ventriq-coreml" qualifies
    // and "ventriq-coreml-custom" does not. The flag is tested first, which keeps the built-in
    // table from asking for itself.
    if (includeFallback && fallbackModelSupportConfig().repoName.find(this->repoName) != std::string::npos)
        this->deviceSupports = mergedWithFallback(std::move(this->deviceSupports));
    // Has to follow the merge, so that models brought in by built-in rows count as known; the two
    // steps after it both use this list.
    knownModels = knownModelsOf(this->deviceSupports);
    defaultSupport = DeviceSupport { std::nullopt, {}, ModelSupport { "openai_whisper-base", knownModels, {} } };
    computeDisabledModels();
}

void ModelSupportConfig::computeDisabledModels()
{
    // One index of the known names for the whole table; each row marks the ones it supports and takes
    // the rest, so no row builds a set of its own.
    std::unordered_map<std::string_view, std::size_t> position;
    // The keys are views into the strings of knownModels, which therefore must not change while
    // the index is in use.
    position.reserve(knownModels.size());
    for (std::size_t index = 0; index < knownModels.size(); ++index)
        position.try_emplace(knownModels[index], index);
    std::vector<bool> supported(knownModels.size());
    for (auto& row : deviceSupports) {
        // The marks are reused from row to row and must be cleared, or a model supported by one
        // row would be missing from the next row's disabled list.
        std::fill(supported.begin(), supported.end(), false);
        for (const auto& name : row.models.supported) {
            if (const auto found = position.find(name); found != position.end())
                supported[found->second] = true;
        }
        row.models.disabled.clear();
        // With known models { a, b, c } and a row supporting { c, a }, slots 0 and 2 are marked
        // and the row's disabled list becomes { b }.
        for (std::size_t index = 0; index < knownModels.size(); ++index) {
            if (!supported[index])
                row.models.disabled.push_back(knownModels[index]);
        }
    }
}

// Finds the row with the longest identifier that starts the device's name, and hands back a copy
// of its models. For "iPad14,10" both "iPad14,1" and "iPad14,10" fit, and the second wins whatever
// the row order.
ModelSupport ModelSupportConfig::modelSupport(std::string_view deviceIdentifier) const
{
    const DeviceSupport* bestRow = nullptr;
    std::size_t bestLength = 0;
    for (const auto& row : deviceSupports) {
        for (const auto& identifier : row.identifiers) {
            if (!deviceIdentifier.starts_with(identifier))
                continue;
            // The strict comparison leaves a tie with the earlier row. Testing `bestRow` as well
            // lets an identifier of length 0 match, which would never exceed the starting length.
            if (!bestRow || identifier.size() > bestLength) {
                bestRow = &row;
                bestLength = identifier.size();
            }
        }
    }
    if (bestRow) {
        Logging::debug("Matched", deviceIdentifier, "to devices:", quotedList(bestRow->identifiers));
        return bestRow->models;
    }
    Logging::info(Logging::Separator { "" }, "No device support found for ", deviceIdentifier, ", using default");
    // An unknown device gets the table's default, which lists each known model as supported and
    // disables none.
    return defaultSupport.models;
}

// Writes the rows as they stand, merged models included; the known models and default support are
// left out because the constructor derives them.
Json ModelSupportConfig::toJson() const
{
    Json json = Json::object();
    encodeJsonKey(json, "name", repoName);
    encodeJsonKey(json, "version", repoVersion);
    encodeJsonKey(json, "device_support", deviceSupports);
    return json;
}

ModelSupportConfig ModelSupportConfig::fromJson(const Json& json)
{
    auto name = decodeJsonKey<std::string>(json, "name");
    auto version = decodeJsonKey<std::string>(json, "version");
    auto rows = decodeJsonKey<std::vector<DeviceSupport>>(json, "device_support");
    // Must run before construction, which builds a disabled list for each row and so multiplies
    // the size of the input. The limits thus apply to the table as received, without the built-in
    // rows.
    checkTableBounds(rows);
    return ModelSupportConfig(std::move(name), std::move(version), std::move(rows), true);
}

const ModelSupportConfig& fallbackModelSupportConfig()
{
    // Built on the first call, once even when threads race for it, and kept until the program
    // ends, so callers may hold the reference.
    static const ModelSupportConfig table = makeFallback();
    return table;
}

const std::vector<std::string>& fallbackKnownModels()
{
    // A copy made on the first call, which also builds the built-in table if nothing has used it
    // yet.
    static const std::vector<std::string> names = fallbackModelSupportConfig().knownModels;
    return names;
}

} // namespace Ventriq
