// AudioLevel.h - the input level shown while recording, computed on the capture thread.
//
// Allocation-free and lock-free: safe on an audio thread.
#pragma once

namespace Platform::Audio {

class AudioPCMBuffer;

// The level of a captured buffer from 0 to 1: the root mean square of channel 0 (summed in single
// precision, in sample order, divided by the frame count), times 25, at most 1 (a NaN shows as 1),
// at least 0. 0 for a buffer without float data or without frames. An RMS of 0.04 or more shows as 1.
float rmsLevel(const AudioPCMBuffer& buffer);

} // namespace Platform::Audio
