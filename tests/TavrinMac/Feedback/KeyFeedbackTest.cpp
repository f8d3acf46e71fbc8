#include "TavrinMac/Feedback/KeyFeedback.h"

#include "Platform/Foundation/MemoryPreferences.h"
#include "Support/StoredFlagCases.h"
#include "Support/TemporaryFolder.h"
#include "Support/WavFile.h"
#include "TavrinMac/Feedback/Fakes/FakeTonePlayer.h"
#include "TavrinMac/Feedback/FeedbackTone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using Platform::Foundation::MemoryPreferences;
using Platform::Foundation::PreferenceValue;
using TavrinMac::FakeTonePlayer;
using TavrinMac::FeedbackSound;
using TavrinMac::KeyFeedback;
using TavrinMac::ToneKind;

namespace {

class SoundFolders {
public:
    SoundFolders()
        : m_root(m_folder.path())
    {
        std::filesystem::create_directories(bundled());
        std::filesystem::create_directories(theme());
    }

    std::filesystem::path bundled() const { return m_root / "share" / "tavrin" / "sounds"; }
    std::filesystem::path theme() const { return m_root / "stereo"; }
    KeyFeedback::Locations locations() const { return { bundled(), { m_root / "missing", theme() } }; }

    // A short sound (a real WAV file, whatever the extension says), or `content` as it is.
    static std::filesystem::path add(const std::filesystem::path& file, std::optional<std::string> content = {})
    {
        if (content)
            std::ofstream(file, std::ios::binary) << *content;
        else
            Tavrin::Testing::writeWavFile(file.string(), { 8000, 1, std::vector<std::int16_t>(80, 1000) });
        return file;
    }

private:
    Tavrin::Testing::TemporaryFolder m_folder;
    std::filesystem::path m_root;
};

} // namespace

TEST(KeyFeedback, bundledExtensionsAreTriedInOrderThenTheSoundTheme)
{
    struct Case {
        std::string name;
        // In the bundle folder; "!" prefix: an empty file, "?" prefix: a non-empty file that is no sound.
        std::vector<std::string> bundledFiles;
        bool themeFile;
        std::optional<std::string> expected; // file name found
    };
    const std::vector<Case> cases {
        { "wav first", { "tone-start.mp3", "tone-start.aiff", "tone-start.wav" }, true, "tone-start.wav" },
        { "aiff before m4a", { "tone-start.m4a", "tone-start.aiff" }, true, "tone-start.aiff" },
        { "m4a before mp3", { "tone-start.mp3", "tone-start.m4a" }, false, "tone-start.m4a" },
        { "mp3 last", { "tone-start.mp3" }, false, "tone-start.mp3" },
        { "a broken first file gives the theme sound, not the next file", { "?tone-start.wav", "tone-start.mp3" }, true,
            "message.oga" },
        { "an empty first file gives the theme sound", { "!tone-start.aiff", "tone-start.mp3" }, true, "message.oga" },
        { "a broken file and no theme sound give nothing", { "?tone-start.wav", "tone-start.mp3" }, false,
            std::nullopt },
        { "other tones and extensions do not count", { "tone-stop.wav", "tone-start.ogg" }, true, "message.oga" },
        { "the theme when nothing is bundled", {}, true, "message.oga" },
        { "nothing at all", { "!tone-start.wav" }, false, std::nullopt },
    };
    for (const Case& c : cases) {
        SoundFolders folders;
        for (const std::string& file : c.bundledFiles) {
            if (file.starts_with("!"))
                SoundFolders::add(folders.bundled() / file.substr(1), "");
            else if (file.starts_with("?"))
                SoundFolders::add(folders.bundled() / file.substr(1), "RIFF----WAVEfmt not a sound at all");
            else
                SoundFolders::add(folders.bundled() / file);
        }
        if (c.themeFile)
            SoundFolders::add(folders.theme() / "message.oga", "OggS");
        KeyFeedback feedback(folders.locations());
        const auto sound = feedback.sound(ToneKind::start);
        ASSERT_EQ(sound.has_value(), c.expected.has_value()) << c.name;
        if (sound) {
            EXPECT_EQ(sound->file.filename().string(), *c.expected) << c.name;
        }
    }
}

TEST(KeyFeedback, eachKindHasItsToneAndThemeName)
{
    const std::vector<std::tuple<ToneKind, std::string, std::string>> kinds {
        { ToneKind::key, "tone-key", "audio-volume-change" },
        { ToneKind::start, "tone-start", "message" },
        { ToneKind::stop, "tone-stop", "bell" },
        { ToneKind::done, "tone-done", "complete" },
    };
    SoundFolders bundledOnly;
    SoundFolders themeOnly;
    for (const auto& [kind, tone, theme] : kinds) {
        SoundFolders::add(bundledOnly.bundled() / (tone + ".wav"));
        SoundFolders::add(themeOnly.theme() / (theme + ".oga"));
    }
    KeyFeedback bundled(bundledOnly.locations());
    KeyFeedback fallback(themeOnly.locations());
    for (const auto& [kind, tone, theme] : kinds) {
        EXPECT_EQ(bundled.sound(kind), (FeedbackSound { tone, bundledOnly.bundled() / (tone + ".wav") })) << tone;
        EXPECT_EQ(fallback.sound(kind), (FeedbackSound { theme, themeOnly.theme() / (theme + ".oga") })) << tone;
    }
}

TEST(KeyFeedback, foundSoundsAreCachedMissingOnesLookedUpAgain)
{
    SoundFolders folders;
    const auto file = SoundFolders::add(folders.bundled() / "tone-done.wav");
    KeyFeedback feedback(folders.locations());
    const auto first = feedback.sound(ToneKind::done);
    ASSERT_TRUE(first);
    std::filesystem::remove(file);
    SoundFolders::add(folders.theme() / "complete.oga");
    EXPECT_EQ(feedback.sound(ToneKind::done), first);

    EXPECT_FALSE(feedback.sound(ToneKind::stop));
    SoundFolders::add(folders.bundled() / "tone-stop.aiff");
    const auto later = feedback.sound(ToneKind::stop);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->file.filename(), "tone-stop.aiff");
}

TEST(KeyFeedback, theCheckedInTonesAreShortWAVFilesFoundAsBundled)
{
    const std::filesystem::path sounds = std::filesystem::path(TAVRIN_SOURCE_DIR) / "resources" / "sounds";
    KeyFeedback feedback({ sounds, {} });
    for (const std::string tone : { "tone-start", "tone-stop", "tone-done" }) {
        const auto file = sounds / (tone + ".wav");
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        EXPECT_LT(std::filesystem::file_size(file), 30u * 1024u) << file;
    }
    EXPECT_EQ(feedback.sound(ToneKind::start)->file, sounds / "tone-start.wav");
    EXPECT_EQ(feedback.sound(ToneKind::stop)->file, sounds / "tone-stop.wav");
    EXPECT_EQ(feedback.sound(ToneKind::done)->file, sounds / "tone-done.wav");
    EXPECT_FALSE(feedback.sound(ToneKind::key));
}

TEST(FeedbackTone, onlyAStoredFalseSilencesTones)
{
    for (const auto& [name, stored, plays] : Tavrin::Testing::onUnlessStoredFalseCases()) {
        MemoryPreferences preferences;
        if (stored)
            preferences.setValue("keyClickEnabled", *stored);
        EXPECT_EQ(TavrinMac::keyClickEnabled(preferences), plays) << name;

        SoundFolders folders;
        SoundFolders::add(folders.bundled() / "tone-start.wav");
        KeyFeedback feedback(folders.locations());
        FakeTonePlayer player;
        TavrinMac::playFeedbackTone(ToneKind::start, preferences, feedback, player);
        EXPECT_EQ(player.playedNames(), plays ? std::vector<std::string> { "tone-start" } : std::vector<std::string> {})
            << name;
    }
}

TEST(FeedbackTone, aToneStillPlayingIsRestartedAndAMissingOneIsSkipped)
{
    SoundFolders folders;
    SoundFolders::add(folders.bundled() / "tone-stop.wav");
    KeyFeedback feedback(folders.locations());
    MemoryPreferences preferences;
    FakeTonePlayer player;
    using Kind = FakeTonePlayer::Event::Kind;

    TavrinMac::playFeedbackTone(ToneKind::stop, preferences, feedback, player);
    TavrinMac::playFeedbackTone(ToneKind::stop, preferences, feedback, player);
    player.finishAll();
    TavrinMac::playFeedbackTone(ToneKind::stop, preferences, feedback, player);
    TavrinMac::playFeedbackTone(ToneKind::done, preferences, feedback, player);

    std::vector<Kind> kinds;
    for (const auto& event : player.events())
        kinds.push_back(event.kind);
    EXPECT_EQ(kinds, (std::vector<Kind> { Kind::play, Kind::stop, Kind::play, Kind::play }));
    EXPECT_EQ(player.playedNames(), (std::vector<std::string> { "tone-stop", "tone-stop", "tone-stop" }));
}
