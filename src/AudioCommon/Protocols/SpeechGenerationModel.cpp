// SpeechGenerationModel.cpp - generation wrapped as a stream of one chunk.
#include "AudioCommon/Protocols/SpeechGenerationModel.h"

namespace AudioCommon {

namespace {

    // Runs as a detached task, so it owns its arguments by value; the shared pointer keeps the
    // model alive across the await.
    Platform::Async::Task<void> runGeneration(std::shared_ptr<SpeechGenerationModel> model, std::string text,
        std::string language, int sampleRate, Platform::Async::ChannelSender<AudioChunk> sender,
        std::shared_ptr<AudioChunkStream::Failure> failure)
    {
        std::vector<float> samples;
        // Any failure, including one thrown by generate() before the await, is handed to the
        // consumer through the stream.
        try {
            Platform::Async::Task<std::vector<float>> generation
                = model->generate(std::move(text), std::move(language));
            samples = co_await generation;
        } catch (...) {
            // Record the error before finishing: the consumer looks at it as soon as the channel
            // ends, and would otherwise take the failure for a normal end.
            failure->set(std::current_exception());
            sender.finish();
            co_return;
        }
        AudioChunk chunk;
        chunk.samples = std::move(samples);
        chunk.sampleRate = sampleRate;
        chunk.frameIndex = 0;
        chunk.isFinal = true;
        sender.yield(std::move(chunk));
        sender.finish();
    }

} // namespace

AudioChunkStream generateStream(std::shared_ptr<SpeechGenerationModel> model, Platform::Async::MainLoop& loop,
    std::string text, std::string language)
{
    auto [sender, receiver] = Platform::Async::makeChannel<AudioChunk>();
    auto failure = std::make_shared<AudioChunkStream::Failure>();
    // Read before the call below moves the model pointer away.
    const int sampleRate = model->sampleRate();
    Platform::Async::startTask(loop,
        runGeneration(std::move(model), std::move(text), std::move(language), sampleRate, std::move(sender), failure));
    return AudioChunkStream(std::move(receiver), failure);
}

} // namespace AudioCommon
