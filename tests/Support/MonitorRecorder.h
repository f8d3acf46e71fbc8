// MonitorRecorder.h - keeps what a PulseAudio capture stream hears (the test rig's "testsink.monitor"
// by default) for a test to wait on and compare; the test thread waits in bounded real time, since a
// real daemon runs in real time.
#pragma once

#include "Platform/Audio/AudioCaptureRequest.h"
#include "Platform/Audio/AudioPCMBuffer.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Tavrin::Testing {

struct MonitorRecorder {
    std::mutex mutex;
    std::condition_variable arrived;
    // The first channel of every buffer, in order.
    std::vector<float> samples;

    // A request that appends each buffer's first channel; 800 frames a buffer.
    Platform::Audio::AudioCaptureRequest request(std::string uid = "testsink.monitor",
        Platform::Audio::AudioFormat format = Platform::Audio::AudioFormat::standard(16000, 1))
    {
        Platform::Audio::AudioCaptureRequest result;
        result.deviceUid = std::move(uid);
        result.format = format;
        result.framesPerBuffer = 800;
        result.onBuffer = [this](const Platform::Audio::AudioPCMBuffer& buffer) {
            std::lock_guard lock(mutex);
            auto data = buffer.floatChannel(0);
            samples.insert(samples.end(), data.begin(), data.end());
            arrived.notify_all();
        };
        return result;
    }

    std::size_t size()
    {
        std::lock_guard lock(mutex);
        return samples.size();
    }

    // Waits until `count` samples have arrived; false after twenty seconds.
    bool waitForSize(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(20), [&] { return samples.size() >= count; });
    }

    // Waits for `count` more samples and returns their RMS level; nothing after twenty seconds.
    std::optional<double> nextLevel(std::size_t count)
    {
        std::unique_lock lock(mutex);
        const std::size_t from = samples.size();
        if (!arrived.wait_for(lock, std::chrono::seconds(20), [&] { return samples.size() >= from + count; }))
            return std::nullopt;
        double sum = 0;
        for (std::size_t i = from; i < from + count; ++i)
            sum += double(samples[i]) * samples[i];
        return std::sqrt(sum / double(count));
    }

    // Waits, window of 800 samples by window, until a window's level is above (`loud`) or below
    // `threshold`; at most `windows` windows.
    bool waitForLevel(bool loud, double threshold, int windows)
    {
        for (int i = 0; i < windows; ++i) {
            const std::optional<double> level = nextLevel(800);
            if (!level)
                return false;
            if (loud ? *level > threshold : *level < threshold)
                return true;
        }
        return false;
    }
};

} // namespace Tavrin::Testing
