// VADConfig.h - thresholds and timings that every voice-activity detector reads.
//
// A plain value; safe to copy between threads. Probabilities compare exactly as stored (a chunk of exactly
// `onset` opens speech, one of exactly `offset` keeps it).
#pragma once

namespace SpeechVAD {

struct VADConfig {
    // A chunk at or above it can open speech, or resume speech during a pending silence.
    float onset = 0;
    // A chunk below it ends speech, or cancels a pending speech start.
    float offset = 0;
    // Seconds a pending speech start must last before it is reported.
    float minSpeechDuration = 0;
    // Seconds a pending silence must last before the segment end is reported.
    float minSilenceDuration = 0;
    // Analysis window of the offline pipeline, seconds; not read by the streaming segmenter.
    float windowDuration = 0;
    // Hop between offline windows as a fraction of the window; not read by the streaming segmenter.
    float stepRatio = 0;

    // The dictation session's preset, also used by the Silero model's whole-buffer detection.
    static const VADConfig sileroDefault;
    // The speaker models' segmentation detector.
    static const VADConfig pyannoteDefault;
};

inline const VADConfig VADConfig::sileroDefault { 0.5f, 0.35f, 0.25f, 0.1f, 0.032f, 1.0f };
inline const VADConfig VADConfig::pyannoteDefault { 0.767f, 0.377f, 0.136f, 0.067f, 10.0f, 0.1f };

} // namespace SpeechVAD
