// EngineDownloadError.h - failure of a model download or of speech-asset installation.
//
// what() is the user-facing text, translated through Platform::Foundation::localized when the
// error is made. Equality compares the kind and its payload (sizes, locale identifier, message),
// never the text. `classifying` turns any failure into one of these. Any thread.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace TavrinMac {

class EngineDownloadError : public std::exception {
public:
    enum class Kind {
        insufficientSpace,
        unsupportedLocale,
        unknown,
        network,
        cancelled,
        unsupportedDevice,
    };

    // "Not enough storage: <required> needed, <available> free." (sizes in file-manager style).
    static EngineDownloadError insufficientSpace(std::int64_t required, std::int64_t available);
    // "This language isn't supported by the on-device speech recognizer." (the identifier is not shown).
    static EngineDownloadError unsupportedLocale(std::string localeIdentifier);
    // "Download failed: <message>"
    static EngineDownloadError unknown(std::string message);
    static EngineDownloadError network();
    static EngineDownloadError cancelled();
    static EngineDownloadError unsupportedDevice();

    // Classifies a failure; never fails. In order: an EngineDownloadError is returned unchanged; a
    // task cancellation (Platform::Async::CancellationError) is `cancelled`; a URL error
    // (Platform::Http::UrlError) is `cancelled` for its cancellation code and `network` otherwise, and
    // so is a speech module's failure (AudioModelError, AudioCommon::DownloadError) with one beneath it;
    // a description containing "network", "internet", "offline" or "connection" in any letter case
    // is `network`; anything else is `unknown` with the description. A null pointer or a value that
    // is not a std::exception counts as a failure without a useful description.
    static EngineDownloadError classifying(std::exception_ptr error);

    Kind kind() const { return m_kind; }
    // Sizes of `insufficientSpace` (0 for other kinds).
    std::int64_t required() const { return m_required; }
    std::int64_t available() const { return m_available; }
    // The locale identifier of `unsupportedLocale` or the message of `unknown` (empty otherwise).
    const std::string& localeIdentifier() const { return m_payload; }
    const std::string& message() const { return m_payload; }

    const char* what() const noexcept override { return m_description.c_str(); }
    const std::string& description() const { return m_description; }

    friend bool operator==(const EngineDownloadError& a, const EngineDownloadError& b)
    {
        return a.m_kind == b.m_kind && a.m_required == b.m_required && a.m_available == b.m_available
            && a.m_payload == b.m_payload;
    }

private:
    EngineDownloadError(
        Kind kind, std::int64_t required, std::int64_t available, std::string payload, std::string description);

    Kind m_kind;
    std::int64_t m_required = 0;
    std::int64_t m_available = 0;
    std::string m_payload;
    std::string m_description;
};

} // namespace TavrinMac
