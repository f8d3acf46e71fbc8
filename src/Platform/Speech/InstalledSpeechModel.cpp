/*
 * Finds complete speech models by folder layout and turns folder names into locale names. A scan
 * checks each subfolder of the root, skips those with a bad name or a missing part, and sorts the
 * rest; a lookup is a fresh scan followed by an exact match, so it reflects the disk at that
 * moment.
 */
#include "Platform/Speech/InstalledSpeechModel.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace Platform::Speech {

namespace fs = std::filesystem;

namespace {

    // "en-us" -> "en_US", "de" -> "de"; nullopt for names that are not a language folder.
    std::optional<std::string> localeFromFolderName(const std::string& name)
    {
        const auto dash = name.find('-');
        // Without a dash the count is npos, so the whole name is the language. "en-us" splits at 2
        // into "en" and "us".
        const std::string language = name.substr(0, dash);
        const std::string region = dash == std::string::npos ? std::string() : name.substr(dash + 1);
        auto allLower = [](const std::string& text) {
            return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= 'a' && c <= 'z'; });
        };
        // The length checks matter because allLower() accepts an empty string. "EN-us" fails here;
        // "en-us-x" fails below, as its region "us-x" has four characters.
        if (language.size() < 2 || language.size() > 3 || !allLower(language))
            return std::nullopt;
        if (dash == std::string::npos)
            return language;
        if (region.size() != 2 || !allLower(region))
            return std::nullopt;
        std::string upper = region;
        std::transform(
            upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        return language + "_" + upper;
    }

    bool isFile(const fs::path& path)
    {
        // The error_code overload makes a missing or unreadable path count as no file instead of
        // throwing.
        std::error_code error;
        return fs::is_regular_file(path, error);
    }

    // The order of the names is the preference: the first one that exists wins.
    std::optional<fs::path> firstFile(const fs::path& folder, std::initializer_list<std::string> names)
    {
        for (const std::string& name : names) {
            if (isFile(folder / name))
                return folder / name;
        }
        return std::nullopt;
    }

    std::optional<InstalledSpeechModel> modelInFolder(const fs::path& folder)
    {
        const std::string name = folder.filename().string();
        const auto locale = localeFromFolderName(name);
        if (!locale)
            return std::nullopt;
        // The acoustic folder repeats the name one level down, as in root/en-us/en-us/mdef.
        const fs::path acoustic = folder / name;
        if (!isFile(acoustic / "mdef"))
            return std::nullopt;
        const auto languageModel = firstFile(folder, { name + ".lm.bin", name + ".lm", name + ".lm.dmp" });
        const auto dictionary = firstFile(folder, { "cmudict-" + name + ".dict", name + ".dict" });
        if (!languageModel || !dictionary)
            return std::nullopt;
        return InstalledSpeechModel { *locale, acoustic, *languageModel, *dictionary };
    }

} // namespace

std::vector<InstalledSpeechModel> scanInstalledSpeechModels(const fs::path& root)
{
    std::vector<InstalledSpeechModel> models;
    std::error_code error;
    fs::directory_iterator entries(root, error);
    if (error)
        return models;
    for (const fs::directory_entry& entry : entries) {
        std::error_code typeError;
        // An entry whose type cannot be read is skipped like a plain file, so one bad entry does
        // not stop the scan.
        if (!entry.is_directory(typeError))
            continue;
        if (auto model = modelInFolder(entry.path()))
            models.push_back(std::move(*model));
    }
    // Directory iteration has no defined order; sorting makes the result repeatable.
    std::sort(models.begin(), models.end(),
        [](const InstalledSpeechModel& a, const InstalledSpeechModel& b) { return a.locale < b.locale; });
    return models;
}

std::optional<InstalledSpeechModel> findInstalledSpeechModel(const fs::path& root, const std::string& locale)
{
    for (InstalledSpeechModel& model : scanInstalledSpeechModels(root)) {
        // No fallback between language and region: asking for "en" does not find "en_US".
        if (model.locale == locale)
            return std::move(model);
    }
    return std::nullopt;
}

} // namespace Platform::Speech
