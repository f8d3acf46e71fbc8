#include "TavrinMac/ModelDownloads/VentriqModelDownloadError.h"

#include "Platform/Foundation/Localized.h"

namespace TavrinMac {

using Platform::Foundation::localized;

VentriqModelDownloadError::VentriqModelDownloadError(
    Kind kind, std::string subject, int status, std::string description)
    : m_kind(kind)
    , m_subject(std::move(subject))
    , m_status(status)
    , m_description(std::move(description))
{
}

VentriqModelDownloadError VentriqModelDownloadError::variantNotFound(std::string variant)
{
    std::string description = localized("The model “%@” does not exist in the repository.", { variant });
    return VentriqModelDownloadError(Kind::variantNotFound, std::move(variant), 0, std::move(description));
}

VentriqModelDownloadError VentriqModelDownloadError::listingFailed(int status)
{
    std::string description = localized("Could not read the model list (HTTP %@).", { std::to_string(status) });
    return VentriqModelDownloadError(Kind::listingFailed, {}, status, std::move(description));
}

VentriqModelDownloadError VentriqModelDownloadError::fileFailed(std::string path, int status)
{
    const auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string description = localized("Download of “%@” failed (HTTP %@).", { name, std::to_string(status) });
    return VentriqModelDownloadError(Kind::fileFailed, std::move(path), status, std::move(description));
}

VentriqModelDownloadError VentriqModelDownloadError::emptyListing(std::string variant)
{
    std::string description = localized("The model “%@” contains no files.", { variant });
    return VentriqModelDownloadError(Kind::emptyListing, std::move(variant), 0, std::move(description));
}

} // namespace TavrinMac
