// KeyFeedback.cpp - bundled tones first, sound-theme fallbacks second, cached by tone name.
#include "TavrinMac/Feedback/KeyFeedback.h"

#include <sndfile.h>

#include <array>
#include <system_error>

#include <unistd.h>

namespace TavrinMac {

namespace {

    constexpr std::array<std::string_view, 4> bundledExtensions { "wav", "aiff", "m4a", "mp3" };

    bool isRegularFile(const std::filesystem::path& file)
    {
        std::error_code error;
        return std::filesystem::is_regular_file(file, error) && !error;
    }

    // The file exists, is a regular file we may read, and is not empty.
    bool isLoadable(const std::filesystem::path& file)
    {
        std::error_code error;
        if (!isRegularFile(file))
            return false;
        const auto size = std::filesystem::file_size(file, error);
        return !error && size > 0 && ::access(file.c_str(), R_OK) == 0;
    }

    // Decodes as sound: a known audio format with at least one frame. Reads the header only.
    bool loadsAsSound(const std::filesystem::path& file)
    {
        if (!isLoadable(file))
            return false;
        SF_INFO info {};
        SNDFILE* handle = sf_open(file.c_str(), SFM_READ, &info);
        if (!handle)
            return false;
        sf_close(handle);
        return info.frames > 0 && info.channels > 0 && info.samplerate > 0;
    }

} // namespace

KeyFeedback::KeyFeedback(Locations locations)
    : m_locations(std::move(locations))
{
}

KeyFeedback::Locations KeyFeedback::installedLocations()
{
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    std::filesystem::path bundled;
    if (!error)
        bundled = executable.parent_path().parent_path() / "share" / "tavrin" / "sounds";
    return { bundled, { "/usr/share/sounds/freedesktop/stereo" } };
}

std::string_view KeyFeedback::toneName(ToneKind kind)
{
    switch (kind) {
    case ToneKind::key:
        return "tone-key";
    case ToneKind::start:
        return "tone-start";
    case ToneKind::stop:
        return "tone-stop";
    case ToneKind::done:
        return "tone-done";
    }
    return {};
}

std::string_view KeyFeedback::themeSoundName(ToneKind kind)
{
    // A light tick for keys, a soft chime to start, a bell to stop, a completion sound when done.
    switch (kind) {
    case ToneKind::key:
        return "audio-volume-change";
    case ToneKind::start:
        return "message";
    case ToneKind::stop:
        return "bell";
    case ToneKind::done:
        return "complete";
    }
    return {};
}

std::optional<FeedbackSound> KeyFeedback::sound(ToneKind kind)
{
    const std::string_view name = toneName(kind);
    if (auto cached = m_cache.find(name); cached != m_cache.end())
        return cached->second;
    std::optional<FeedbackSound> found = lookUp(kind);
    if (found)
        m_cache.emplace(std::string(name), *found);
    return found;
}

std::optional<FeedbackSound> KeyFeedback::lookUp(ToneKind kind) const
{
    const std::string name(toneName(kind));
    if (!m_locations.bundledSounds.empty()) {
        // The first bundled file decides: when it does not decode, the theme sound stands in for it.
        for (std::string_view extension : bundledExtensions) {
            std::filesystem::path file = m_locations.bundledSounds / (name + "." + std::string(extension));
            if (!isRegularFile(file))
                continue;
            if (loadsAsSound(file))
                return FeedbackSound { name, std::move(file) };
            break;
        }
    }
    const std::string themeName(themeSoundName(kind));
    for (const std::filesystem::path& folder : m_locations.soundThemeFolders) {
        std::filesystem::path file = folder / (themeName + ".oga");
        if (isLoadable(file))
            return FeedbackSound { themeName, std::move(file) };
    }
    return std::nullopt;
}

} // namespace TavrinMac
