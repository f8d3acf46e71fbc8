// VADPipeline.cpp - binarisation with hysteresis, post-processing, windows and aggregation.
#include "SpeechVAD/VAD/VADPipeline.h"

#include "AudioCommon/Protocols/AudioModelError.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace SpeechVAD {

namespace {

    // Integer values beyond this are refused; it keeps every later sum of two of them in range.
    constexpr float integerLimit = 4.0e18f;

    [[noreturn]] void rejectTiming(const std::string& reason)
    {
        throw AudioCommon::AudioModelError::invalidConfiguration("VADPipeline", reason);
    }

} // namespace

float VADPipeline::frameDuration() const { return config.windowDuration / static_cast<float>(framesPerChunk); }

std::vector<AudioCommon::SpeechSegment> VADPipeline::binarize(std::span<const float> probabilities) const
{
    if (probabilities.empty())
        return {};
    const float fd = frameDuration();
    if (!std::isfinite(fd) || fd <= 0)
        rejectTiming("the frame duration is not a positive finite value");

    std::vector<AudioCommon::SpeechSegment> segments;
    bool inSpeech = false;
    float start = 0;
    for (std::size_t i = 0; i < probabilities.size(); ++i) {
        const float p = probabilities[i];
        const float time = fd * static_cast<float>(i);
        if (!inSpeech) {
            if (p >= config.onset) {
                inSpeech = true;
                start = time;
            }
        } else if (p < config.offset) {
            segments.push_back({ start, time });
            inSpeech = false;
        }
    }
    if (inSpeech)
        segments.push_back({ start, fd * static_cast<float>(probabilities.size()) });
    return postProcess(segments);
}

std::vector<AudioCommon::SpeechSegment> VADPipeline::postProcess(
    std::span<const AudioCommon::SpeechSegment> segments) const
{
    std::vector<AudioCommon::SpeechSegment> kept;
    for (const auto& segment : segments) {
        if (segment.endTime - segment.startTime >= config.minSpeechDuration)
            kept.push_back(segment);
    }
    if (kept.empty())
        return {};

    std::vector<AudioCommon::SpeechSegment> merged;
    AudioCommon::SpeechSegment current = kept.front();
    for (std::size_t i = 1; i < kept.size(); ++i) {
        if (kept[i].startTime - current.endTime < config.minSilenceDuration) {
            current.endTime = kept[i].endTime;
        } else {
            merged.push_back(current);
            current = kept[i];
        }
    }
    merged.push_back(current);
    return merged;
}

std::vector<VADPipeline::Window> VADPipeline::slidingWindows(std::int64_t sampleCount) const
{
    const float rate = static_cast<float>(sampleRate);
    const float w = config.windowDuration * rate;
    const float s = (config.windowDuration * config.stepRatio) * rate;
    if (!std::isfinite(w) || !std::isfinite(s) || std::fabs(w) >= integerLimit || std::fabs(s) >= integerLimit)
        rejectTiming("the window or its step is not a finite sample count");
    if (sampleCount <= 0)
        return {};
    const std::int64_t windowLength = static_cast<std::int64_t>(w);
    if (windowLength >= sampleCount)
        return { { 0, sampleCount } };
    const std::int64_t step = static_cast<std::int64_t>(s);
    if (windowLength < 1 || step < 1)
        rejectTiming("the window and its step must be at least one sample");

    std::vector<Window> windows { { 0, windowLength } };
    std::int64_t start = 0;
    while (start + step + windowLength <= sampleCount) {
        start += step;
        windows.emplace_back(start, start + windowLength);
    }
    if (windows.back().second < sampleCount)
        windows.emplace_back(sampleCount - windowLength, sampleCount);
    return windows;
}

std::vector<float> VADPipeline::aggregate(const std::vector<std::vector<float>>& windowProbabilities,
    std::span<const std::int64_t> windowStarts, std::int64_t totalSamples) const
{
    if (windowProbabilities.size() < windowStarts.size())
        rejectTiming("fewer probability lists than windows");
    const float fd = frameDuration();
    const float rate = static_cast<float>(sampleRate);
    const float frames = std::ceil(static_cast<float>(totalSamples) / rate / fd);
    if (!std::isfinite(frames) || frames >= integerLimit)
        rejectTiming("the frame count is not finite");
    if (frames <= 0)
        return {};
    const std::size_t frameCount = static_cast<std::size_t>(frames);

    std::vector<float> sums(frameCount, 0.0f);
    std::vector<int> counts(frameCount, 0);
    for (std::size_t k = 0; k < windowStarts.size(); ++k) {
        const std::vector<float>& probabilities = windowProbabilities[k];
        const float windowStart = static_cast<float>(windowStarts[k]) / rate;
        for (std::size_t j = 0; j < probabilities.size(); ++j) {
            const float position = (windowStart + fd * static_cast<float>(j)) / fd;
            // Truncation toward zero; anything outside [0, F) is skipped.
            if (!(position > -1.0f) || !(position < frames))
                continue;
            const std::size_t index = static_cast<std::size_t>(std::max(0.0f, std::trunc(position)));
            if (index >= frameCount)
                continue;
            sums[index] += probabilities[j];
            ++counts[index];
        }
    }
    std::vector<float> result(frameCount, 0.0f);
    for (std::size_t i = 0; i < frameCount; ++i) {
        if (counts[i] > 0)
            result[i] = sums[i] / static_cast<float>(counts[i]);
    }
    return result;
}

} // namespace SpeechVAD
