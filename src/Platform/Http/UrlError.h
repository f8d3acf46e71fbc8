// UrlError.h - a failure of the URL-loading layer (transport, TLS, time-out, cancellation).
#pragma once

#include <stdexcept>
#include <string>

namespace Platform::Http {

class UrlError : public std::runtime_error {
public:
    enum class Code {
        cancelled,
        timedOut,
        cannotConnect,
        notConnectedToInternet,
        secureConnectionFailed,
        badUrl,
        badServerResponse,
        unknown,
        cannotFindHost,
        networkConnectionLost,
        // Refused before connecting: plain http to a host that is not a loopback address.
        insecureUrl,
        tooManyRedirects,
    };

    UrlError(Code code, const std::string& message)
        : std::runtime_error(message)
        , m_code(code)
    {
    }

    Code code() const { return m_code; }

private:
    Code m_code;
};

} // namespace Platform::Http
