// PostedDownloadProgress.h - the download step's progress reports of a model's fromPretrained, posted onto
// the main loop.
#pragma once

#include "AudioCommon/Loading/HuggingFaceDownloader.h"
#include "Platform/Async/MainLoop.h"

#include <functional>
#include <string>
#include <utility>

namespace SpeechVAD {

// The part of a model's fromPretrained progress that its download takes; loading takes the rest.
inline constexpr double downloadShare = 0.8;

// Download reports arrive on transfer threads; posting keeps them on the loop and in order, ahead of the
// resumption that follows the download. Each fraction reaches `progressHandler` as `share * fraction` with
// `status`. Empty when there is no handler, so the download reports nothing.
inline AudioCommon::HuggingFaceDownloader::ProgressHandler postedDownloadProgress(Platform::Async::MainLoop& loop,
    std::function<void(double fraction, const std::string& status)> progressHandler, double share, std::string status)
{
    if (!progressHandler)
        return {};
    return [&loop, progressHandler = std::move(progressHandler), share, status = std::move(status)](double fraction) {
        loop.post([progressHandler, share, status, fraction] { progressHandler(share * fraction, status); });
    };
}

} // namespace SpeechVAD
