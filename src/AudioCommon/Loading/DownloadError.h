// DownloadError.h - a failed model download of the speech modules, with its user-facing text.
#pragma once

#include <exception>
#include <string>

namespace AudioCommon {

class DownloadError : public std::exception {
public:
    enum class Kind {
        failedToDownload, // payload: what failed and why
        invalidRemoteFileName, // payload: the refused name
    };

    // `cause`, when given, is the failure the text describes (a transport error, say), kept so that a
    // caller can tell what kind of failure it was.
    static DownloadError failedToDownload(std::string text, std::exception_ptr cause = nullptr)
    {
        DownloadError error(Kind::failedToDownload, std::move(text));
        error.m_cause = std::move(cause);
        return error;
    }
    static DownloadError invalidRemoteFileName(std::string name)
    {
        return DownloadError(Kind::invalidRemoteFileName, std::move(name));
    }

    Kind kind() const { return m_kind; }
    const std::string& payload() const { return m_payload; }
    const char* what() const noexcept override { return m_description.c_str(); }
    // The failure beneath failedToDownload; null when none was given.
    const std::exception_ptr& cause() const { return m_cause; }

private:
    DownloadError(Kind kind, std::string payload)
        : m_kind(kind)
        , m_payload(std::move(payload))
    {
        switch (m_kind) {
        case Kind::failedToDownload:
            m_description = "Failed to download: " + m_payload;
            break;
        case Kind::invalidRemoteFileName:
            m_description = "Refusing to write unsafe remote file name: " + m_payload;
            break;
        }
    }

    Kind m_kind;
    std::string m_payload;
    std::string m_description;
    std::exception_ptr m_cause;
};

} // namespace AudioCommon
