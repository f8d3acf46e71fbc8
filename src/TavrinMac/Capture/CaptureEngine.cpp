// CaptureEngine.cpp - building one capture stream, its tap, and stopping it off the main thread.
#include "TavrinMac/Capture/CaptureEngine.h"

#include "Platform/Audio/AudioLevel.h"
#include "Platform/Audio/AudioOperation.h"
#include "TavrinMac/Capture/ApplicationIdentifier.h"
#include "TavrinMac/Capture/MacAudioCaptureService.h"

#include <algorithm>
#include <cmath>

namespace TavrinMac::Capture {

using Platform::Audio::AudioBackendError;
using Platform::Audio::AudioFormat;
using Platform::Audio::AudioPCMBuffer;

CaptureTap::CaptureTap(RawSender sender, std::shared_ptr<std::atomic<std::size_t>> droppedBuffers)
    : m_sender(std::move(sender))
    , m_droppedBuffers(std::move(droppedBuffers))
{
}

void CaptureTap::preparePool(const AudioFormat& format, AudioPCMBuffer::FrameCount frames)
{
    if (m_pool)
        return;
    m_pool = Platform::Audio::AudioBufferPool::create(format, frames, poolBufferCount(format, frames));
    m_published.store(m_pool.get(), std::memory_order_release);
}

void CaptureTap::handle(const AudioPCMBuffer& buffer)
{
    const std::int64_t count = m_bufferCount.fetch_add(1, std::memory_order_relaxed) + 1;
    CaptureItem item;
    if (count % 3 == 0)
        item.level = Platform::Audio::rmsLevel(buffer);
    Platform::Audio::AudioBufferPool* pool = m_published.load(std::memory_order_acquire);
    std::shared_ptr<AudioPCMBuffer> copy = pool ? pool->acquire() : nullptr;
    if (copy && buffer.copyInto(*copy))
        item.buffer = std::move(copy);
    else
        m_droppedBuffers->fetch_add(1, std::memory_order_relaxed);
    if (item.buffer || item.level)
        m_sender.yield(std::move(item));
}

std::size_t poolBufferCount(const AudioFormat& format, AudioPCMBuffer::FrameCount frames)
{
    const double perSecond = format.sampleRate() / std::max<double>(frames, 1);
    return std::max<std::size_t>(16, static_cast<std::size_t>(std::ceil(perSecond * 10.0)));
}

CaptureEngine::~CaptureEngine()
{
    // Whoever drops the last reference may be the main thread: destroying a stream can block.
    if (stream) {
        std::shared_ptr<Platform::Audio::AudioCaptureStream> doomed(std::move(stream));
        Platform::Audio::runAudioOperation(
            applicationIdentifier, Platform::Audio::AudioOperation::discard, [doomed]() mutable { doomed.reset(); });
    }
}

bool CaptureEngine::isRunning() const
{
    Platform::Audio::AudioCaptureStream* live = liveStream.load(std::memory_order_acquire);
    return live && live->isRunning();
}

void stopAndRelease(CaptureEngine& engine)
{
    std::lock_guard lock(engine.operationMutex);
    if (!engine.stream)
        return;
    engine.stream->stop();
    engine.liveStream.store(nullptr, std::memory_order_release);
    engine.stream.reset();
}

namespace {

    // One start of one device: the chosen one (`device`), or the system default when none.
    EngineHandoff startCaptureEngine(Platform::Audio::AudioCaptureBackend& backend,
        const std::vector<Platform::Audio::AudioInputDevice>& devices, const Platform::Audio::AudioInputDevice* device,
        RawSender sender, std::shared_ptr<ConfigurationRelay> relay,
        std::shared_ptr<std::atomic<std::size_t>> droppedBuffers)
    {
        Platform::Audio::AudioCaptureRequest request;
        std::optional<AudioFormat> tapFormat;
        if (device) {
            request.deviceUid.emplace(device->uid);
            tapFormat = MacAudioCaptureService::standardFormat(*device);
        } else {
            // The system default in its own format, known up front so the tap's pool exists before the
            // first buffer.
            for (const auto& candidate : devices)
                if (candidate.isDefault)
                    tapFormat = MacAudioCaptureService::standardFormat(candidate);
        }
        request.format = tapFormat;
        request.framesPerBuffer = tapBufferFrames;

        auto engine = std::make_shared<CaptureEngine>();
        engine->tap = std::make_shared<CaptureTap>(std::move(sender), std::move(droppedBuffers));
        engine->relay = relay;
        if (tapFormat)
            engine->tap->preparePool(*tapFormat, tapBufferFrames);
        request.onBuffer = [tap = engine->tap](const AudioPCMBuffer& buffer) { tap->handle(buffer); };
        request.onConfigurationChange = [relay] { relay->changed(); };

        std::optional<AudioFormat> referenceFormat;
        {
            std::lock_guard lock(engine->operationMutex);
            engine->stream = backend.makeCaptureStream(std::move(request));
            try {
                engine->stream->start();
            } catch (...) {
                engine->stream.reset();
                throw;
            }
            engine->liveStream.store(engine->stream.get(), std::memory_order_release);
            referenceFormat = tapFormat ? tapFormat : engine->stream->format();
        }
        if (referenceFormat)
            engine->tap->preparePool(*referenceFormat, tapBufferFrames);
        return EngineHandoff { std::move(engine), referenceFormat };
    }

} // namespace

EngineHandoff makeCaptureEngine(Platform::Audio::AudioCaptureBackend& backend, std::optional<std::string> selectedUID,
    RawSender sender, std::shared_ptr<ConfigurationRelay> relay,
    std::shared_ptr<std::atomic<std::size_t>> droppedBuffers)
{
    const std::vector<Platform::Audio::AudioInputDevice> devices = backend.inputDevices();
    const std::optional<Platform::Audio::AudioInputDevice> chosen
        = MacAudioCaptureService::selectInputDevice(selectedUID, devices);
    if (!chosen)
        return startCaptureEngine(backend, devices, nullptr, std::move(sender), std::move(relay), droppedBuffers);
    try {
        return startCaptureEngine(backend, devices, &*chosen, sender, relay, droppedBuffers);
    } catch (const AudioBackendError&) {
        // A chosen microphone that is present but will not open: record from the default input instead,
        // as for one that is gone. The stored choice stays and is tried again next time.
    }
    return startCaptureEngine(backend, devices, nullptr, std::move(sender), std::move(relay), droppedBuffers);
}

} // namespace TavrinMac::Capture
