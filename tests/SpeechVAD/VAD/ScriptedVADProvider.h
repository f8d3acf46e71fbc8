// ScriptedVADProvider.h - a streaming voice-activity model that answers from a list of probabilities.
#pragma once

#include "AudioCommon/Protocols/StreamingVADProvider.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

// Answers each chunk with the next scripted probability and keeps a copy of the chunk, so tests
// can control a detector and check what it fed in.
class ScriptedVADProvider : public AudioCommon::StreamingVADProvider {
public:
    explicit ScriptedVADProvider(std::vector<float> probabilities = {})
        : m_probabilities(probabilities.begin(), probabilities.end())
    {
    }

    int inputSampleRate() const override { return 16000; }
    int chunkSize() const override { return 512; }
    float processChunk(std::span<const float> chunk) override
    {
        chunks.emplace_back(chunk.begin(), chunk.end());
        if (m_probabilities.empty()) {
            // Running out of values fails the test but does not stop it: the chunk counts as
            // silence.
            ADD_FAILURE() << "chunk " << chunks.size() << " has no scripted probability";
            return 0;
        }
        const float probability = m_probabilities.front();
        m_probabilities.pop_front();
        return probability;
    }
    // Only counted; the remaining probabilities stay queued.
    void resetState() override { ++resets; }

    // Appends behind values not yet used, so a script can grow between calls.
    void script(std::vector<float> probabilities)
    {
        m_probabilities.insert(m_probabilities.end(), probabilities.begin(), probabilities.end());
    }

    std::vector<std::vector<float>> chunks;
    int resets = 0;

private:
    std::deque<float> m_probabilities;
};
