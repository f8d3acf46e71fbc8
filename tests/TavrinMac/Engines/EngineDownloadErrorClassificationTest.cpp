#include "TavrinMac/Engines/EngineDownloadError.h"

#include "AudioCommon/Loading/DownloadError.h"
#include "AudioCommon/Protocols/AudioModelError.h"
#include "Platform/Async/CancellationError.h"
#include "Platform/Http/UrlError.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace TavrinMac;
using Platform::Http::UrlError;

namespace {

template <typename E> std::exception_ptr failure(E error) { return std::make_exception_ptr(std::move(error)); }

struct NotAnException { };

// How the speech modules report a download that failed with `cause`.
template <typename E> std::exception_ptr modelFailure(E cause)
{
    const std::string text = std::string("owner/model: ") + cause.what();
    auto underlying = failure(AudioCommon::DownloadError::failedToDownload(text, failure(std::move(cause))));
    return failure(AudioCommon::AudioModelError::modelLoadFailed("owner/model", "Download failed", underlying));
}

} // namespace

TEST(EngineDownloadError, classifyingFollowsTheRulesInOrder)
{
    const std::vector<std::tuple<std::string, std::exception_ptr, EngineDownloadError>> cases {
        { "download error passes through", failure(EngineDownloadError::insufficientSpace(2'000'000'000, 500'000'000)),
            EngineDownloadError::insufficientSpace(2'000'000'000, 500'000'000) },
        { "unknown passes through unchanged", failure(EngineDownloadError::unknown("network")),
            EngineDownloadError::unknown("network") },
        { "task cancellation", failure(Platform::Async::CancellationError()), EngineDownloadError::cancelled() },
        { "URL cancelled", failure(UrlError(UrlError::Code::cancelled, "cancelled")),
            EngineDownloadError::cancelled() },
        { "URL timed out", failure(UrlError(UrlError::Code::timedOut, "The request timed out.")),
            EngineDownloadError::network() },
        { "URL other code, no keyword", failure(UrlError(UrlError::Code::badServerResponse, "bad response")),
            EngineDownloadError::network() },
        { "URL cancel code beats its text", failure(UrlError(UrlError::Code::cancelled, "network gone")),
            EngineDownloadError::cancelled() },
        { "network", failure(std::runtime_error("A network error occurred")), EngineDownloadError::network() },
        { "Internet", failure(std::runtime_error("No Internet")), EngineDownloadError::network() },
        { "OFFLINE in capitals", failure(std::runtime_error("DEVICE IS OFFLINE")), EngineDownloadError::network() },
        { "connection", failure(std::runtime_error("Connection reset by peer")), EngineDownloadError::network() },
        { "keyword inside a word", failure(std::runtime_error("reconnection pending")),
            EngineDownloadError::network() },
        { "none of the words", failure(std::runtime_error("Permission denied: /models")),
            EngineDownloadError::unknown("Permission denied: /models") },
        { "non-ASCII text", failure(std::runtime_error("Zugriff verweigert – Ordner")),
            EngineDownloadError::unknown("Zugriff verweigert – Ordner") },
        { "not a std::exception", failure(NotAnException {}),
            EngineDownloadError::unknown("The operation couldn't be completed.") },
        { "null pointer", std::exception_ptr(), EngineDownloadError::unknown("The operation couldn't be completed.") },
        // A speech module's failure wraps the transfer's own: what happened beneath decides.
        { "hub unreachable beneath a model's failure",
            modelFailure(UrlError(UrlError::Code::cannotFindHost, "The server could not be found.")),
            EngineDownloadError::network() },
        { "cancelled beneath a model's failure", modelFailure(UrlError(UrlError::Code::cancelled, "cancelled")),
            EngineDownloadError::cancelled() },
        { "no transport failure beneath", modelFailure(std::runtime_error("HTTP 404")),
            EngineDownloadError::unknown("Failed to load model 'owner/model': Download failed (Failed to download: "
                                         "owner/model: HTTP 404)") },
    };
    for (const auto& [name, error, expected] : cases) {
        auto classified = EngineDownloadError::classifying(error);
        EXPECT_EQ(classified, expected) << name << ": got " << classified.what();
    }
}

TEST(EngineDownloadError, classifyingKeepsTheSizesOfInsufficientSpace)
{
    auto classified
        = EngineDownloadError::classifying(failure(EngineDownloadError::insufficientSpace(2'000'000'000, 500'000'000)));
    EXPECT_EQ(classified.kind(), EngineDownloadError::Kind::insufficientSpace);
    EXPECT_EQ(classified.required(), 2'000'000'000);
    EXPECT_EQ(classified.available(), 500'000'000);
    EXPECT_STREQ(classified.what(), "Not enough storage: 2 GB needed, 500 MB free.");
}
