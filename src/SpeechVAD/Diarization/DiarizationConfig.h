// DiarizationConfig.h - thresholds of the diarization pipeline: track hysteresis, shortest segment and
// gap, and the clustering distance.
#pragma once

namespace SpeechVAD {

struct DiarizationConfig {
    // Probability at or above which a speaker track becomes active.
    float onset = 0.5f;
    // Probability below which an active track ends; also the level at which another local speaker counts
    // as talking when clean audio is gathered for an embedding.
    float offset = 0.3f;
    // Seconds; shorter rebuilt segments are dropped.
    float minSpeechDuration = 0.3f;
    // Seconds; same-speaker segments separated by a shorter gap are merged.
    float minSilenceDuration = 0.15f;
    // Cosine distance below which two clusters may merge.
    float clusteringThreshold = 0.715f;

    // The defaults above (`default` is a keyword in C++).
    static DiarizationConfig defaultConfig() { return DiarizationConfig(); }
};

} // namespace SpeechVAD
