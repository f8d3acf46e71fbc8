#include "TavrinMac/Engines/EngineDownloadError.h"

#include "AudioCommon/Loading/DownloadError.h"
#include "AudioCommon/Protocols/AudioModelError.h"
#include "Platform/Async/CancellationError.h"
#include "Platform/Foundation/Localized.h"
#include "Platform/Http/UrlError.h"
#include "Platform/Text/CaseFolding.h"
#include "TavrinMac/Engines/ByteCountFormatter.h"

#include <array>
#include <optional>

namespace TavrinMac {

namespace {

    using Platform::Foundation::localized;

    // The failure a speech module's error carries beneath its own text, or null.
    std::exception_ptr beneath(const std::exception& error)
    {
        if (const auto* model = dynamic_cast<const AudioCommon::AudioModelError*>(&error)) {
            if (const auto* failed = std::get_if<AudioCommon::AudioModelError::ModelLoadFailed>(&model->payload()))
                return failed->underlying;
        }
        if (const auto* download = dynamic_cast<const AudioCommon::DownloadError*>(&error))
            return download->cause();
        return nullptr;
    }

    // A transport failure (or cancellation) found beneath a speech module's failure, so that "the hub
    // could not be reached" reads the same whichever engine was being installed.
    std::optional<Platform::Http::UrlError::Code> transportFailureBeneath(const std::exception& error)
    {
        constexpr int deepest = 8;
        std::exception_ptr next = beneath(error);
        for (int depth = 0; next && depth < deepest; ++depth) {
            try {
                std::rethrow_exception(next);
            } catch (const Platform::Http::UrlError& urlError) {
                return urlError.code();
            } catch (const Platform::Async::CancellationError&) {
                return Platform::Http::UrlError::Code::cancelled;
            } catch (const std::exception& inner) {
                next = beneath(inner);
            } catch (...) {
                next = nullptr;
            }
        }
        return std::nullopt;
    }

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
            if (std::optional<Platform::Http::UrlError::Code> code = transportFailureBeneath(other))
                return *code == Platform::Http::UrlError::Code::cancelled ? cancelled() : network();
            description = other.what();
        } catch (...) {
        }
    }
    if (mentionsConnectivity(description))
        return network();
    return unknown(std::move(description));
}

} // namespace TavrinMac
