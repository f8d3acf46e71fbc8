// AudioFileWriteError.cpp - descriptions of audio file failures, naming the file and its folder.
#include "TavrinMac/Rescue/AudioFileWriteError.h"

#include <system_error>

namespace TavrinMac {

namespace {

    std::string describe(AudioFileWriteError::Kind kind, const std::filesystem::path& file, int errorCode)
    {
        const std::string name = "“" + file.filename().string() + "”";
        std::string folder = file.parent_path().filename().string();
        if (folder.empty())
            folder = file.parent_path().string();
        switch (kind) {
        case AudioFileWriteError::Kind::cannotWrite:
            return "The file " + name + " couldn't be saved in the folder “" + folder
                + "”: " + std::generic_category().message(errorCode) + ".";
        case AudioFileWriteError::Kind::formatMismatch:
            return "The file " + name + " couldn't be saved because the recording's parts have different formats.";
        case AudioFileWriteError::Kind::tooLong:
            return "The file " + name + " couldn't be saved because the recording is too long for a WAV file.";
        }
        return {};
    }

} // namespace

AudioFileWriteError::AudioFileWriteError(Kind kind, std::filesystem::path file, int errorCode)
    : m_kind(kind)
    , m_file(std::move(file))
    , m_errorCode(errorCode)
    , m_description(describe(m_kind, m_file, m_errorCode))
{
}

} // namespace TavrinMac
