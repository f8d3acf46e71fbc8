// InstalledSpeechModel.h - the speech data of one language found under a model root folder.
//
// A root holds one folder per language, named like "en-us": inside it the acoustic model folder of
// the same name (with its "mdef"), the language model "<name>.lm.bin" (or ".lm"/".lm.dmp") and the
// dictionary "cmudict-<name>.dict" or "<name>.dict". Only complete folders count. Scanning reads the
// file system (a handful of stat calls); any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Platform::Speech {

struct InstalledSpeechModel {
    std::string locale; // "en_US" for the folder "en-us"
    std::filesystem::path acousticModel;
    std::filesystem::path languageModel;
    std::filesystem::path dictionary;
};

// Every complete model under `root`, ordered by locale. A missing or unreadable root gives none.
std::vector<InstalledSpeechModel> scanInstalledSpeechModels(const std::filesystem::path& root);

// The model whose locale is exactly `locale`, if installed.
std::optional<InstalledSpeechModel> findInstalledSpeechModel(
    const std::filesystem::path& root, const std::string& locale);

} // namespace Platform::Speech
