// Url.h - the parts of an absolute http(s) URL that the transfer rules look at. Pure; any thread.
#pragma once

#include <optional>
#include <string>

namespace Platform::Http {

struct Url {
    std::string text; // the URL as normalised by the parser
    std::string scheme; // lower case
    std::string host; // lower case; IPv6 literals keep their brackets
    int port = 0; // explicit or the scheme's default

    // Nothing when the text is not an absolute URL.
    static std::optional<Url> parse(const std::string& text);
    // Resolves a reference (absolute or relative, as in a Location header) against a base URL.
    static std::optional<std::string> resolve(const std::string& base, const std::string& reference);

    // "scheme://host:port"; the unit the authorization header is scoped to.
    std::string origin() const;
    // 127.0.0.0/8, ::1 or "localhost".
    bool isLoopback() const;
    // https anywhere, or http to a loopback address; nothing else is ever requested.
    bool isAllowed() const;
};

} // namespace Platform::Http
