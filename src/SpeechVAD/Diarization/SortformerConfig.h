// SortformerConfig.h - sizes and settings of the Sortformer diarizer and its mel front end.
//
// A plain value. chunkLenSeconds, leftContextSeconds and rightContextSeconds count network output
// frames despite their names (each is truncated and multiplied by subsamplingFactor to give mel
// frames). onset, offset, minSpeechDuration and minSilenceDuration are carried but not read: the
// diarizer takes its thresholds from the diarization configuration it is given.
#pragma once

namespace SpeechVAD {

struct SortformerConfig {
    // Mel bands per frame.
    int nMels = 128;
    // Analysis window in samples (at most 512).
    int nFFT = 400;
    // Frame step in samples (10 ms).
    int hopLength = 160;
    // Rate the audio is converted to.
    int sampleRate = 16000;
    float chunkLenSeconds = 6.0f;
    float leftContextSeconds = 1.0f;
    float rightContextSeconds = 7.0f;
    // Mel frames per network output frame.
    int subsamplingFactor = 8;
    // Rows of the speaker cache and of the FIFO.
    int spkcacheLen = 188;
    int fifoLen = 40;
    // Width of one embedding row.
    int fcDModel = 512;
    // Speaker columns read from the network.
    int maxSpeakers = 4;
    float onset = 0.5f;
    float offset = 0.3f;
    float minSpeechDuration = 0.3f;
    float minSilenceDuration = 0.15f;

    // The defaults above (`default` is a keyword in C++).
    static SortformerConfig defaultConfig() { return SortformerConfig(); }
};

} // namespace SpeechVAD
