// SortformerOutput.h - what one call of the Sortformer network returns: per-frame speaker values over
// the cached rows, the FIFO rows and the window, and the window's frame embeddings.
#pragma once

#include <vector>

namespace SpeechVAD {

struct SortformerOutput {
    // Row-major, numSpeakers values per row.
    std::vector<float> speakerPreds;
    // Rows in speakerPreds.
    int predsFrames = 0;
    int numSpeakers = 4;
    // The chunk's frame embeddings, row-major, embDim values per row.
    std::vector<float> encoderEmbs;
    int encoderEmbFrames = 0;
    int embDim = 512;
    // Rows of encoderEmbs that are valid.
    int validEmbFrames = 0;
};

} // namespace SpeechVAD
