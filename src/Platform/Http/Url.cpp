#include "Platform/Http/Url.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace Platform::Http {

namespace {

    struct UrlHandleDeleter {
        void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
    };
    using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

    std::optional<std::string> part(CURLU* handle, CURLUPart which, unsigned flags = 0)
    {
        char* value = nullptr;
        if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || !value)
            return std::nullopt;
        std::string result(value);
        curl_free(value);
        return result;
    }

    std::string lower(std::string text)
    {
        std::transform(text.begin(), text.end(), text.begin(),
            [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
        return text;
    }

} // namespace

std::optional<Url> Url::parse(const std::string& text)
{
    UrlHandle handle(curl_url());
    if (!handle || text.find('\0') != std::string::npos)
        return std::nullopt;
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    auto full = part(handle.get(), CURLUPART_URL);
    auto scheme = part(handle.get(), CURLUPART_SCHEME);
    auto host = part(handle.get(), CURLUPART_HOST);
    auto port = part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!full || !scheme || !host || !port)
        return std::nullopt;
    Url url;
    url.text = *full;
    url.scheme = lower(*scheme);
    url.host = lower(*host);
    try {
        url.port = std::stoi(*port);
    } catch (...) {
        return std::nullopt;
    }
    return url;
}

std::optional<std::string> Url::resolve(const std::string& base, const std::string& reference)
{
    UrlHandle handle(curl_url());
    if (!handle || reference.find('\0') != std::string::npos)
        return std::nullopt;
    if (curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    if (curl_url_set(handle.get(), CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    return part(handle.get(), CURLUPART_URL);
}

std::string Url::origin() const { return scheme + "://" + host + ":" + std::to_string(port); }

bool Url::isLoopback() const
{
    if (host == "localhost" || host == "[::1]")
        return true;
    in_addr address {};
    if (inet_pton(AF_INET, host.c_str(), &address) != 1)
        return false;
    return (ntohl(address.s_addr) >> 24) == 127;
}

bool Url::isAllowed() const { return scheme == "https" || (scheme == "http" && isLoopback()); }

} // namespace Platform::Http
