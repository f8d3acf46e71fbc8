// KaldiCmvnFuzzer.cpp - arbitrary bytes as a Kaldi cmvn.ark: refused with the reader's own error, or read
// into 80 finite means and 80 finite, positive inverse deviations.
#include "ParakeetASR/Networks/ModelFolderError.h"
#include "SpeechVAD/VAD/KaldiCmvn.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const auto cmvn
            = SpeechVAD::KaldiCmvn::parse(std::span(reinterpret_cast<const std::byte*>(data), size), 80, "cmvn.ark");
        if (cmvn.means.size() != 80 || cmvn.inverseStd.size() != 80)
            __builtin_trap();
        for (std::size_t band = 0; band < 80; ++band) {
            if (!std::isfinite(cmvn.means[band]) || !std::isfinite(cmvn.inverseStd[band])
                || !(cmvn.inverseStd[band] > 0.0))
                __builtin_trap();
        }
    } catch (const ParakeetASR::Networks::ModelFolderError&) {
    }
    return 0;
}
