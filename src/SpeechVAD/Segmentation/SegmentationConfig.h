// SegmentationConfig.h - hyperparameters of the speaker models' segmentation network.
#pragma once

#include <vector>

namespace SpeechVAD {

struct SegmentationConfig {
    int sampleRate = 16000;
    // Channels of each SincNet stage; the last is the input width of the first recurrent layer.
    std::vector<int> sincnetFilters { 80, 60, 60 };
    std::vector<int> sincnetKernelSizes { 251, 5, 5 };
    std::vector<int> sincnetStrides { 10, 1, 1 };
    std::vector<int> sincnetPoolSizes { 3, 3, 3 };
    // Width H of every recurrent layer; layers after the first take 2 × H.
    int lstmHiddenSize = 128;
    // Recurrent layers in each of the two directions.
    int lstmNumLayers = 4;
    // Width of the hidden linear layers; the first takes 2 × H.
    int linearHiddenSize = 128;
    int linearNumLayers = 2;
    // Classes scored for every frame (softmax); class 0 is no speech.
    int numClasses = 7;

    // The value both the segmentation detector and the diarization pipeline build the network with
    // (`default` is a keyword in C++).
    static SegmentationConfig defaultConfig() { return SegmentationConfig(); }
};

} // namespace SpeechVAD
