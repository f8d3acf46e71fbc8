// HubListing.cpp - reading a tree-listing page: shape, paths, sizes.
#include "Platform/Hub/HubListing.h"

#include "Platform/Hub/HubError.h"
#include "Platform/Hub/ListingSize.h"
#include "Platform/Hub/RemotePath.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace Platform::Hub::HubListing {

namespace {

    [[noreturn]] void unreadable()
    {
        throw HubError(HubError::Kind::invalidListing, "The file list from the model hub could not be read.");
    }

    std::int64_t entrySize(const nlohmann::json& entry, const std::string& path)
    {
        auto sizeOf = [&path](const nlohmann::json& value) -> std::int64_t {
            if (std::optional<std::int64_t> size = listingSize(value))
                return *size;
            throw HubError(HubError::Kind::invalidListing,
                "The file list gives an invalid size for " + RemotePath::printable(path) + ".");
        };
        if (auto lfs = entry.find("lfs"); lfs != entry.end() && lfs->is_object()) {
            if (auto size = lfs->find("size"); size != lfs->end())
                return sizeOf(*size);
        }
        if (auto size = entry.find("size"); size != entry.end())
            return sizeOf(*size);
        return 0;
    }

} // namespace

void addPage(std::string_view body, std::vector<HubFile>& files, std::set<std::string>& seen)
{
    auto page = nlohmann::json::parse(body, nullptr, false);
    if (page.is_discarded() || !page.is_array())
        unreadable();
    for (const auto& entry : page) {
        if (!entry.is_object())
            unreadable();
        auto type = entry.find("type");
        auto path = entry.find("path");
        if (type == entry.end() || path == entry.end() || !type->is_string() || !path->is_string())
            unreadable();
        const auto& text = path->get_ref<const std::string&>();
        if (!RemotePath::isSafe(text))
            throw HubError(HubError::Kind::unsafeRemotePath,
                "Refusing to write unsafe remote file name: " + RemotePath::printable(text), text);
        if (type->get_ref<const std::string&>() != "file")
            continue;
        auto size = entrySize(entry, text);
        if (seen.insert(text).second)
            files.push_back(HubFile { text, size });
    }
}

} // namespace Platform::Hub::HubListing
