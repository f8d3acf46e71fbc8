// AudioFileWriteError.h - why an audio file could not be written; what() is the description shown to
// the user after "Couldn't save audio: ".
#pragma once

#include <exception>
#include <filesystem>
#include <string>

namespace TavrinMac {

class AudioFileWriteError : public std::exception {
public:
    enum class Kind {
        // The system refused to create, write, flush or move the file; errorCode() is the errno value.
        cannotWrite,
        // A buffer's channel count or sample rate differs from the file's format.
        formatMismatch,
        // More audio than a WAV file can describe (4 GiB of samples).
        tooLong,
    };

    AudioFileWriteError(Kind kind, std::filesystem::path file, int errorCode = 0);

    Kind kind() const { return m_kind; }
    const std::filesystem::path& file() const { return m_file; }
    int errorCode() const { return m_errorCode; }
    const char* what() const noexcept override { return m_description.c_str(); }

private:
    Kind m_kind;
    std::filesystem::path m_file;
    int m_errorCode;
    std::string m_description;
};

} // namespace TavrinMac
