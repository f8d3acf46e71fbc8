// HubListingFuzzer.cpp - arbitrary text as a hub answer: the first line is its Link header, the rest one
// page of a tree listing. The page is read or refused with HubError, and whatever it yields is safe to
// write; the next-page link is a piece of the header and resolves, if at all, to a URL the client can judge.
#include "Platform/Http/Url.h"
#include "Platform/Hub/HubError.h"
#include "Platform/Hub/HubListing.h"
#include "Platform/Hub/RemotePath.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace Hub = Platform::Hub;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = input.find('\n');
    const std::string header(input.substr(0, lineEnd));
    const std::string_view body = lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);

    std::vector<Hub::HubFile> files;
    std::set<std::string> seen;
    try {
        Hub::HubListing::addPage(body, files, seen);
        if (files.size() != seen.size())
            __builtin_trap();
        for (const auto& file : files) {
            if (!Hub::RemotePath::isSafe(file.path) || file.size < 0)
                __builtin_trap();
        }
        // A second page naming the same files adds nothing.
        const std::size_t before = files.size();
        Hub::HubListing::addPage(body, files, seen);
        if (files.size() != before)
            __builtin_trap();
    } catch (const Hub::HubError&) {
    }

    const auto next = Hub::RemotePath::nextPageLink(header);
    if (!next)
        return 0;
    if (header.find(*next) == std::string::npos)
        __builtin_trap();
    const std::string base = "https://hub.example/api/models/owner/name/tree/main?recursive=true";
    if (const auto resolved = Platform::Http::Url::resolve(base, *next)) {
        if (const auto url = Platform::Http::Url::parse(*resolved))
            (void)url->isAllowed();
    }
    return 0;
}
