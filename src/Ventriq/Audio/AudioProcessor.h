// AudioProcessor.h - the engine's audio input: files to 16 kHz mono float samples, mixing channels and
// converting sample rates, and fitting samples to the model's window; microphone recording through a
// capture backend, energy measures of recorded buffers and the voice tests built on them.
//
// Recording: make the processor with std::make_shared (the capture holds it weakly). On the backend's
// capture thread the tap only copies each buffer (converting it to 16 kHz mono when the stream delivers
// another format) and hands it to the processor's recording thread, which stores it, computes its energy
// record, calls the buffer callback and logs; the audio thread neither grows the recording nor logs. The
// recorded samples and energy records are guarded, so readers may call from any thread. Starting, pausing
// and stopping a capture talk to the audio server and may block for a short, bounded time: call them off
// the main thread. Pausing and stopping return once every buffer handed over has been stored.
//
// The file operations are static, share no state and block on the disk: run them off the main thread.
// A file is read in blocks (1,323,000 frames unless told otherwise); each block is mixed to mono and
// fed to one resampler kept for the whole file, whose end of input is declared once, with the last
// block, so the converted audio has neither seams between blocks nor repeated input.
#pragma once

#include "Platform/Async/Channel.h"
#include "Platform/Audio/AudioCaptureBackend.h"
#include "Platform/Audio/AudioPCMBuffer.h"
#include "Ventriq/Audio/AudioFile.h"
#include "Ventriq/Audio/AudioInputConfig.h"
#include "Ventriq/Audio/AudioProcessing.h"
#include "Ventriq/Results/Outcome.h"

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Platform::Async {
class WorkQueue;
class WorkerPool;
}

namespace Ventriq {

class AudioProcessor final : public AudioProcessing, public std::enable_shared_from_this<AudioProcessor> {
public:
    using Buffer = Platform::Audio::AudioPCMBuffer;

    // readAudioBuffer(), loadAudioFiles() and fitToWindow() are AudioProcessing's.

    // The frames of [startTime, endTime) of the open file, as readAudioBuffer() reads them.
    static SharedBuffer loadAudio(AudioFile& file, const ChannelMode& channelMode,
        std::optional<double> startTime = std::nullopt, std::optional<double> endTime = std::nullopt,
        std::optional<FrameCount> maxReadFrameSize = std::nullopt);
    // The whole file, all channels summed to mono, at 16 kHz in the default blocks: readAudioBuffer() with
    // no range. Throws as readAudioBuffer(); blocks on the disk.
    static SharedBuffer readWholeAudioBuffer(const std::string& path);
    // readWholeAudioBuffer() run on `queue`, so the awaiting loop never waits on the disk; rethrows its
    // error there. Nothing in the engine calls it; callers outside may.
    static Platform::Async::Task<SharedBuffer> loadAudioBufferInTask(
        Platform::Async::WorkQueue& queue, std::string path);
    // The whole range as floats, read in pieces of at most 600 s (`pieceSeconds`) through one resampler,
    // so that the pieces join without a seam. Throws as readAudioBuffer().
    static std::vector<float> loadAudioFile(const std::string& path, const ChannelMode& channelMode,
        std::optional<double> startTime = 0.0, std::optional<double> endTime = std::nullopt,
        double pieceSeconds = 600.0);

    // Reads `frameCount` frames (default: to the end) from the file's read position in blocks of
    // `maxReadFrameSize`, mixing and converting each; never more than frameCount / input rate x
    // sampleRate frames. Nothing (after an error log) when a block cannot be read, mixed or converted.
    static SharedBuffer readAndConvert(AudioFile& file, double sampleRate, std::uint32_t channelCount,
        const ChannelMode& channelMode, std::optional<FrameCount> frameCount, FrameCount maxReadFrameSize);
    // A mono buffer at the buffer's rate: one channel, or the chosen channels summed and scaled so that
    // the sum's peak equals the loudest chosen channel's. A buffer of fewer than two channels comes back
    // as it is. Nothing (after an error log) when a buffer cannot be made.
    static SharedBuffer mixToMono(const SharedBuffer& buffer, const ChannelMode& channelMode);
    // The whole buffer converted to `sampleRate` (end of input declared), with a capacity of the rate
    // ratio times its length, rounded. Nothing (after an error log) on failure.
    static SharedBuffer convertBuffer(const Buffer& buffer, double sampleRate, std::uint32_t channelCount);
    // Channel 0 as floats; the source channel is cleared piece by piece as it is copied.
    static std::vector<float> floatSamples(Buffer& buffer, std::size_t chunkSize);

    // Energy of a recorded buffer: root mean square, largest and smallest magnitude (all 0 when empty).
    struct EnergyStats {
        float avg = 0;
        float max = 0;
        float min = 0;
    };
    static float rmsEnergy(std::span<const float> samples);
    static EnergyStats energyStats(std::span<const float> samples);
    // The samples' level in 0...1 between a reference energy (none: -60 dB; at least 1e-8) and full
    // scale, in decibels; 0 below the reference or when it is not a number.
    static float relativeLevel(std::span<const float> samples, std::optional<float> reference);
    // Whether any of the levels (one per 0.1 s buffer) of the last `lookbackSeconds` is above
    // `threshold`; of more than 20 such levels the newest 10 are not examined.
    static bool hasRecentVoice(std::span<const float> levels, float lookbackSeconds, float threshold);
    // One flag per frame: frame i covers samples [i x length, i x length + length + overlap), cut at
    // the end of the samples, and is voice when its root mean square is above `energyThreshold`.
    static std::vector<bool> frameVoiceActivity(std::span<const float> samples, std::int64_t frameCount,
        std::int64_t frameLengthSamples, std::int64_t frameOverlapSamples, float energyThreshold);
    // The voice ranges of the default energy detector.
    static std::vector<std::pair<std::int64_t, std::int64_t>> speechRanges(std::span<const float> samples);

    // One record per recorded buffer: relative level (0...1), root mean square, extreme magnitudes.
    struct AudioEnergy {
        float rel = 0;
        float avg = 0;
        float max = 0;
        float min = 0;
        friend bool operator==(const AudioEnergy&, const AudioEnergy&) = default;
    };
    // An input device with at least one input channel; the id is the server's stable source name.
    struct AudioDevice {
        AudioDeviceID id;
        std::string name;
        friend bool operator==(const AudioDevice&, const AudioDevice&) = default;
    };
    static std::vector<AudioDevice> listInputDevices(Platform::Audio::AudioCaptureBackend& backend);

    // Records through `captureBackend`; none: the machine's audio server, connected on first capture.
    explicit AudioProcessor(std::shared_ptr<Platform::Audio::AudioCaptureBackend> captureBackend = nullptr);
    // Stops any capture first.
    ~AudioProcessor() override;
    AudioProcessor(const AudioProcessor&) = delete;
    AudioProcessor& operator=(const AudioProcessor&) = delete;

    std::vector<float> audioSamples() const override;
    std::size_t audioSampleCount() const override;
    void discardSamples(std::int64_t keepingLatest) override;
    std::vector<float> relativeEnergyLevels() const override;
    std::int64_t relativeEnergyWindow() const override;
    void setRelativeEnergyWindow(std::int64_t window) override;
    std::vector<AudioEnergy> audioEnergy() const;
    std::optional<AudioDeviceID> lastInputDevice() const;
    // Whether a capture stream exists (running or paused).
    bool hasRecordingEngine() const;
    std::int64_t minBufferLength() const;
    void setMinBufferLength(std::int64_t frames);
    bool isInputSuppressed() const;
    // From the next buffer on, zeros are stored (and reported) in place of what was recorded.
    void suppressInput(bool suppressed);
    // Kept until replaced; called on the recording thread, after the buffer is stored. A callback that
    // pauses or stops the capture does not wait for the buffers queued behind its own.
    void setAudioBufferCallback(BufferCallback callback);

    // Throws the backend's AudioBackendError when the stream cannot start (the buffers are empty by then).
    void beginCapture(std::optional<AudioDeviceID> deviceID, BufferCallback onBuffer) override;
    // Each recorded buffer's samples, or why the capture could not start (then the stream ends).
    using StreamedSamples = Outcome<std::vector<float>>;
    struct SampleStream {
        Platform::Async::Channel<StreamedSamples>::Receiver stream;
        Platform::Async::Channel<StreamedSamples>::Sender continuation;
    };
    // Begins a capture like beginCapture() whose buffers go into the returned stream. A capture that
    // cannot start puts its failure into the stream and ends it; the call itself does not throw. When the
    // stream ends (its receiver cancelled or dropped, or finished through the continuation), the buffer
    // callback is cleared and the capture stopped on `controlQueue`, so the consumer's thread never waits
    // for the audio server; keep the other controlling calls on that queue too.
    SampleStream beginStreamingCapture(std::optional<AudioDeviceID> deviceID, Platform::Async::WorkQueue& controlQueue);
    void pauseCapture() override;
    void stopCapture() override;
    void resumeCapture(std::optional<AudioDeviceID> deviceID, BufferCallback onBuffer) override;

    // Stores one recorded buffer: its samples, its energy record (relative to the quietest of the last
    // 20 records), then hands it to the buffer callback. The tap calls it on the recording thread; a
    // direct call stores on the caller's thread.
    void appendRecordedSamples(std::vector<float> samples);

private:
    std::unique_ptr<Platform::Audio::AudioCaptureStream> makeRecordingEngine(std::optional<AudioDeviceID> deviceID);
    Platform::Audio::AudioCaptureBackend& captureBackend();
    // Waits until the recording thread has stored every buffer handed to it so far (at once on that thread).
    void waitForRecordedBuffers();

    mutable std::mutex m_lock; // guards what the recording thread and callers share
    std::optional<AudioDeviceID> m_lastInputDevice;
    std::vector<float> m_audioSamples;
    std::vector<AudioEnergy> m_audioEnergy;
    std::int64_t m_relativeEnergyWindow = 20;
    BufferCallback m_audioBufferCallback;
    std::int64_t m_minBufferLength = 1600;
    bool m_isInputSuppressed = false;
    // Touched by the controlling calls only (one caller at a time).
    std::shared_ptr<Platform::Audio::AudioCaptureBackend> m_captureBackend;
    std::unique_ptr<Platform::Audio::AudioCaptureStream> m_audioEngine;
    // One thread, so buffers are stored in the order they were captured.
    std::unique_ptr<Platform::Async::WorkerPool> m_recording;
};

} // namespace Ventriq
