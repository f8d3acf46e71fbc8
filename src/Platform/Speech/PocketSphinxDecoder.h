// PocketSphinxDecoder.h - one pocketsphinx decoder over an installed model, fed 16 kHz mono samples,
// that reports utterance ends by its own silence detection.
//
// Owned and used by one decoding thread; loading reads the model from disk (hundreds of ms), so it
// is never made on the main thread. Silences pocketsphinx's own logging for the whole process.
#pragma once

#include "Platform/Speech/InstalledSpeechModel.h"
#include "Platform/Speech/SpeechTranscriptionResult.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct ps_decoder_s;
struct cmd_ln_s;

namespace Platform::Speech {

class PocketSphinxDecoder {
public:
    static constexpr double modelSampleRate = 16000.0;

    // Loads the model. Throws SpeechError(startFailed) naming the model folder when it cannot.
    explicit PocketSphinxDecoder(const InstalledSpeechModel& model);
    ~PocketSphinxDecoder();

    PocketSphinxDecoder(const PocketSphinxDecoder&) = delete;
    PocketSphinxDecoder& operator=(const PocketSphinxDecoder&) = delete;

    // Decodes a piece. Returns the utterance that the decoder's silence detection ended within this
    // piece, if any. Throws SpeechError(recognitionFailed).
    struct Step {
        std::optional<std::string> hypothesis; // current words of the open utterance
        std::optional<SpeechTranscriptionResult> finished; // final result of an utterance that ended
    };
    Step process(std::span<const std::int16_t> samples, bool wantHypothesis);

    // Ends the open utterance at the end of the input; its final result, if it holds words.
    std::optional<SpeechTranscriptionResult> finish();

    // Begins a new input as if the decoder were new: the open utterance is dropped, times count from
    // zero again, the first result holds no leading space. The loaded model stays. Throws
    // SpeechError(recognitionFailed).
    void restart();

    // Results after the first one that held words begin with a space.
    bool hasEmittedText() const { return m_emittedText; }

private:
    std::optional<SpeechTranscriptionResult> endUtterance();
    std::string hypothesis();

    cmd_ln_s* m_config = nullptr;
    ps_decoder_s* m_decoder = nullptr;
    double m_frameRate = 100.0;
    bool m_inUtterance = false;
    bool m_emittedText = false;
};

} // namespace Platform::Speech
