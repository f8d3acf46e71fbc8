#include "TavrinMac/Engines/EngineDownloadError.h"

#include "Platform/Async/CancellationError.h"
#include "Platform/Foundation/Localized.h"
#include "Platform/Http/UrlError.h"
#include "Platform/Text/CaseFolding.h"
#include "TavrinMac/Engines/ByteCountFormatter.h"

#include <array>

namespace TavrinMac {

namespace {

    using Platform::Foundation::localized;

    bool mentionsConnectivity(const std::string& description)
    {
        // Locale-independent, so "OFFLINE" matches under a Turkish locale too.
        const std::string text = Platform::Text::caseFolded(description);
        constexpr std::array<std::string_view, 4> words { "network", "internet", "offline", "connection" };
        for (auto word : words) {
            if (text.find(word) != std::string::npos)
                return true;
        }
        return false;
    }

} // namespace

EngineDownloadError::EngineDownloadError(
    Kind kind, std::int64_t required, std::int64_t available, std::string payload, std::string description)
    : m_kind(kind)
    , m_required(required)
    , m_available(available)
    , m_payload(std::move(payload))
    , m_description(std::move(description))
{
}

EngineDownloadError EngineDownloadError::insufficientSpace(std::int64_t required, std::int64_t available)
{
    return EngineDownloadError(Kind::insufficientSpace, required, available, {},
        localized("Not enough storage: %@ needed, %@ free.",
            { ByteCountFormatter::fileStyle(required), ByteCountFormatter::fileStyle(available) }));
}

EngineDownloadError EngineDownloadError::unsupportedLocale(std::string localeIdentifier)
{
    return EngineDownloadError(Kind::unsupportedLocale, 0, 0, std::move(localeIdentifier),
        localized("This language isn't supported by the on-device speech recognizer."));
}

EngineDownloadError EngineDownloadError::unknown(std::string message)
{
    std::string description = localized("Download failed: %@", { message });
    return EngineDownloadError(Kind::unknown, 0, 0, std::move(message), std::move(description));
}

EngineDownloadError EngineDownloadError::network()
{
    return EngineDownloadError(
        Kind::network, 0, 0, {}, localized("Download failed. Check your internet connection and try again."));
}

EngineDownloadError EngineDownloadError::cancelled()
{
    return EngineDownloadError(Kind::cancelled, 0, 0, {}, localized("Download cancelled."));
}

EngineDownloadError EngineDownloadError::unsupportedDevice()
{
    return EngineDownloadError(
        Kind::unsupportedDevice, 0, 0, {}, localized("This model isn't supported on your device."));
}

EngineDownloadError EngineDownloadError::classifying(std::exception_ptr error)
{
    std::string description = localized("The operation couldn't be completed.");
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const EngineDownloadError& downloadError) {
            return downloadError;
        } catch (const Platform::Async::CancellationError&) {
            return cancelled();
        } catch (const Platform::Http::UrlError& urlError) {
            return urlError.code() == Platform::Http::UrlError::Code::cancelled ? cancelled() : network();
        } catch (const std::exception& other) {
            description = other.what();
        } catch (...) {
        }
    }
    if (mentionsConnectivity(description))
        return network();
    return unknown(std::move(description));
}

} // namespace TavrinMac
