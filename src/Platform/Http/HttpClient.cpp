#include "Platform/Http/HttpClient.h"

#include "Platform/Http/Url.h"
#include "Platform/Http/UrlError.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <strings.h>
#include <system_error>

namespace Platform::Http {

namespace {

    constexpr int maxRedirects = 10;
    constexpr const char* userAgent = "Tavrin/0.1";

    void initialiseCurlOnce()
    {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    }

    struct EasyDeleter {
        void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    };
    struct ListDeleter {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    std::string trim(std::string_view text)
    {
        auto begin = text.find_first_not_of(" \t\r\n");
        if (begin == std::string_view::npos)
            return {};
        auto end = text.find_last_not_of(" \t\r\n");
        return std::string(text.substr(begin, end - begin + 1));
    }

    // State of one hop (one request/response) of a transfer; the callbacks run on the calling thread.
    struct Hop {
        CURL* handle = nullptr;
        const HttpRequest* request = nullptr;
        const std::filesystem::path* file = nullptr;
        const HttpClient::ProgressCallback* progress = nullptr;
        HttpResponse response;
        bool decided = false;
        bool toFile = false;
        std::unique_ptr<std::FILE, FileCloser> output;
        int fileErrno = 0;
        bool tooLarge = false;
        bool badRange = false;
        bool cancelled = false;
        std::optional<std::int64_t> expected;
    };

    // The first byte of a "Content-Range: bytes first-last/total" header, or -1.
    std::int64_t contentRangeStart(const HttpResponse& response)
    {
        auto range = response.header("Content-Range");
        if (!range || !range->starts_with("bytes "))
            return -1;
        try {
            std::size_t used = 0;
            auto first = std::stoll(range->substr(6), &used);
            return range->size() > 6 + used && (*range)[6 + used] == '-' ? first : -1;
        } catch (...) {
            return -1;
        }
    }

    bool isRedirect(long status)
    {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }

    size_t onHeader(char* data, size_t size, size_t count, void* user)
    {
        auto& hop = *static_cast<Hop*>(user);
        std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            hop.response.headers.clear(); // a new response (after an interim one) starts
            return line.size();
        }
        auto colon = line.find(':');
        if (colon != std::string_view::npos && colon > 0)
            hop.response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
        return line.size();
    }

    // Where the body goes, decided once per hop when its status is known: a 2xx of a download goes to the
    // file, appended only for a 206 that continues exactly where the kept part ends. False aborts the hop.
    bool decide(Hop& hop, long status)
    {
        hop.decided = true;
        hop.toFile = hop.file && status >= 200 && status < 300;
        if (!hop.toFile)
            return true;
        bool append = false;
        if (status == 206) {
            // A part of the file that starts anywhere else would corrupt it, whether or not a range was asked.
            if (contentRangeStart(hop.response) != hop.request->resumeOffset) {
                hop.badRange = true;
                return false;
            }
            append = hop.request->resumeOffset > 0;
            hop.response.bytesWritten = hop.request->resumeOffset;
        }
        hop.output.reset(std::fopen(hop.file->c_str(), append ? "ab" : "wb"));
        if (!hop.output) {
            hop.fileErrno = errno;
            return false;
        }
        curl_off_t announced = -1;
        if (curl_easy_getinfo(hop.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced >= 0)
            hop.expected = announced + hop.response.bytesWritten;
        return true;
    }

    size_t onBody(char* data, size_t size, size_t count, void* user)
    {
        auto& hop = *static_cast<Hop*>(user);
        size_t length = size * count;
        if (hop.request->cancellation.stop_requested()) {
            hop.cancelled = true;
            return 0;
        }
        if (!hop.decided) {
            long status = 0;
            curl_easy_getinfo(hop.handle, CURLINFO_RESPONSE_CODE, &status);
            if (!decide(hop, status))
                return 0;
        }
        if (hop.toFile) {
            if (std::fwrite(data, 1, length, hop.output.get()) != length) {
                hop.fileErrno = errno ? errno : EIO;
                return 0;
            }
            hop.response.bytesWritten += static_cast<std::int64_t>(length);
            if (hop.progress && *hop.progress)
                (*hop.progress)(hop.response.bytesWritten, hop.expected);
            return length;
        }
        if (hop.response.body.size() + length > hop.request->maxBodyBytes) {
            hop.tooLarge = true;
            return 0;
        }
        hop.response.body.append(data, length);
        return length;
    }

    int onTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto& hop = *static_cast<Hop*>(user);
        if (hop.request->cancellation.stop_requested()) {
            hop.cancelled = true;
            return 1;
        }
        return 0;
    }

    UrlError errorFor(CURLcode code, const char* detail)
    {
        using Code = UrlError::Code;
        std::string suffix = std::string(" (") + (detail && *detail ? detail : curl_easy_strerror(code)) + ")";
        switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return UrlError(Code::timedOut, "The request timed out." + suffix);
        case CURLE_COULDNT_CONNECT:
            return UrlError(Code::cannotConnect, "Could not connect to the server." + suffix);
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return UrlError(Code::cannotFindHost, "The server could not be found." + suffix);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_USE_SSL_FAILED:
            return UrlError(
                Code::secureConnectionFailed, "A secure connection to the server could not be made." + suffix);
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return UrlError(Code::badUrl, "The URL is not valid." + suffix);
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            return UrlError(Code::networkConnectionLost, "The network connection was lost." + suffix);
        case CURLE_GOT_NOTHING:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_BAD_CONTENT_ENCODING:
            return UrlError(Code::badServerResponse, "The server sent a response that could not be read." + suffix);
        default:
            return UrlError(Code::unknown, "The request failed." + suffix);
        }
    }

    void checkAllowed(const std::optional<Url>& url)
    {
        if (!url || (url->scheme != "http" && url->scheme != "https"))
            throw UrlError(UrlError::Code::badUrl, "The URL is not valid.");
        if (!url->isAllowed())
            throw UrlError(UrlError::Code::insecureUrl, "Refusing plain http to a host that is not this machine.");
    }

    void configure(Hop& hop, const Url& url, curl_slist* headers, char* errorBuffer)
    {
        CURL* h = hop.handle;
        curl_easy_setopt(h, CURLOPT_URL, url.text.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L); // followed by hand so each hop is checked
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
        curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
        if (hop.request->timeout)
            curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(hop.request->timeout->count()));
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onTransferInfo);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &hop);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    }

} // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0)
            return value;
    }
    return std::nullopt;
}

HttpClient::HttpClient() { initialiseCurlOnce(); }

HttpResponse HttpClient::get(const HttpRequest& request) const { return perform(request, nullptr, nullptr, nullptr); }

HttpResponse HttpClient::download(
    const HttpRequest& request, const std::filesystem::path& file, const ProgressCallback& progress) const
{
    bool refused = false;
    HttpResponse response = perform(request, &file, &progress, &refused);
    if (request.resumeOffset <= 0 || (!refused && response.status != 416))
        return response;
    // The server cannot continue the kept part (nothing after that byte, or another part sent): it is
    // not a prefix of what the server has now, so the whole file is fetched again.
    HttpRequest whole = request;
    whole.resumeOffset = 0;
    return perform(whole, &file, &progress, nullptr);
}

HttpResponse HttpClient::perform(const HttpRequest& request, const std::filesystem::path* file,
    const ProgressCallback* progress, bool* rangeRefused) const
{
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle)
        throw UrlError(UrlError::Code::unknown, "The request could not be created.");
    std::string current = request.url;
    for (int hopIndex = 0; hopIndex <= maxRedirects; ++hopIndex) {
        if (request.cancellation.stop_requested())
            throw UrlError(UrlError::Code::cancelled, "The request was cancelled.");
        auto url = Url::parse(current);
        checkAllowed(url);

        std::unique_ptr<curl_slist, ListDeleter> headers;
        auto addHeader = [&headers](const std::string& line) {
            curl_slist* appended = curl_slist_append(headers.get(), line.c_str());
            if (!appended)
                throw UrlError(UrlError::Code::unknown, "The request could not be created.");
            static_cast<void>(headers.release());
            headers.reset(appended);
        };
        for (const auto& [name, value] : request.headers)
            addHeader(name + ": " + value);
        if (file && request.resumeOffset > 0)
            addHeader("Range: bytes=" + std::to_string(request.resumeOffset) + "-");
        if (request.bearerToken && url->origin() == request.tokenOrigin)
            addHeader("Authorization: Bearer " + *request.bearerToken);

        Hop hop;
        hop.handle = handle.get();
        hop.request = &request;
        hop.file = file;
        hop.progress = progress;
        char errorBuffer[CURL_ERROR_SIZE] = {};
        curl_easy_reset(handle.get());
        configure(hop, *url, headers.get(), errorBuffer);

        CURLcode code = curl_easy_perform(handle.get());
        curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &hop.response.status);
        hop.response.url = url->text;
        // An empty body never reached the write callback: the file must still exist afterwards, and an
        // empty continuation must not cut the kept part.
        if (code == CURLE_OK && file && hop.response.isSuccess() && !hop.decided)
            decide(hop, hop.response.status);
        if (hop.output && std::fclose(hop.output.release()) != 0 && code == CURLE_OK)
            hop.fileErrno = errno ? errno : EIO;
        if (hop.cancelled || request.cancellation.stop_requested())
            throw UrlError(UrlError::Code::cancelled, "The request was cancelled.");
        if (hop.fileErrno)
            throw std::filesystem::filesystem_error(
                "Cannot write the download", *file, std::error_code(hop.fileErrno, std::generic_category()));
        if (hop.tooLarge)
            throw UrlError(UrlError::Code::badServerResponse, "The server's response is too large.");
        if (hop.badRange && rangeRefused && request.resumeOffset > 0) {
            *rangeRefused = true;
            return {};
        }
        if (hop.badRange)
            throw UrlError(UrlError::Code::badServerResponse, "The server resumed at the wrong place.");
        if (code != CURLE_OK)
            throw errorFor(code, errorBuffer);

        if (isRedirect(hop.response.status)) {
            auto location = hop.response.header("Location");
            if (!location)
                return std::move(hop.response);
            auto next = Url::resolve(current, *location);
            if (!next)
                throw UrlError(UrlError::Code::badServerResponse, "The server redirected to an invalid URL.");
            current = *next;
            continue;
        }
        return std::move(hop.response);
    }
    throw UrlError(UrlError::Code::tooManyRedirects, "The server redirected too many times.");
}

} // namespace Platform::Http
