/*
 * Turns 16-bit samples into recognised words through the pocketsphinx C API, one utterance after
 * another. The constructor, restart() and a process() call that ends an utterance each leave a new
 * utterance started, so the next samples can go straight in. finish() does not, so restart() must
 * come before more input. Two flags carry state between calls: whether speech was heard in the
 * current utterance, and whether an earlier result held words, which decides the leading space.
 */
#include "Platform/Speech/PocketSphinxDecoder.h"

#include "Platform/Speech/SpeechError.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <mutex>

namespace Platform::Speech {

namespace {

    void silenceLibraryLog()
    {
        static std::once_flag once;
        std::call_once(once, [] { err_set_logfp(nullptr); });
    }

    // Dictionary words carry alternates as "word(2)"; fillers are "<s>", "<sil>", "[NOISE]", "++..++".
    std::optional<std::string> spokenWord(const char* raw)
    {
        // A lone "+" counts as a word. Reading raw[1] is valid because at least the terminator
        // follows raw[0].
        if (!raw || !*raw || raw[0] == '<' || raw[0] == '[' || (raw[0] == '+' && raw[1] == '+'))
            return std::nullopt;
        std::string word(raw);
        // "read(2)" becomes "read"; a parenthesis at index 0 stays, since cutting there would
        // leave an empty word.
        if (const auto paren = word.find('('); paren != std::string::npos && paren > 0)
            word.erase(paren);
        return word;
    }

} // namespace

PocketSphinxDecoder::PocketSphinxDecoder(const InstalledSpeechModel& model)
{
    silenceLibraryLog();
    const std::string hmm = model.acousticModel.string();
    const std::string lm = model.languageModel.string();
    const std::string dict = model.dictionary.string();
    m_config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict", dict.c_str(),
        "-samprate", "16000", "-logfn", "/dev/null", static_cast<char*>(nullptr));
    if (m_config)
        m_decoder = ps_init(m_config);
    // The destructor does not run when a constructor throws, so both handles are freed here by
    // hand.
    if (!m_decoder || ps_start_utt(m_decoder) < 0) {
        if (m_decoder)
            ps_free(m_decoder);
        if (m_config)
            cmd_ln_free_r(m_config);
        throw SpeechError(SpeechError::Kind::startFailed,
            "The speech recognizer could not load its model from " + model.acousticModel.parent_path().string() + ".");
    }
    m_frameRate = cmd_ln_int32_r(m_config, "-frate");
    if (m_frameRate <= 0)
        m_frameRate = 100.0;
}

PocketSphinxDecoder::~PocketSphinxDecoder()
{
    ps_free(m_decoder);
    cmd_ln_free_r(m_config);
}

PocketSphinxDecoder::Step PocketSphinxDecoder::process(std::span<const std::int16_t> samples, bool wantHypothesis)
{
    Step step;
    if (samples.empty())
        return step;
    if (ps_process_raw(m_decoder, samples.data(), samples.size(), FALSE, FALSE) < 0)
        throw SpeechError(SpeechError::Kind::recognitionFailed, "The speech recognizer failed while listening.");
    const bool inSpeech = ps_get_in_speech(m_decoder) != 0;
    if (inSpeech)
        m_inUtterance = true;
    // Silence before any speech gives an empty step. For the pieces silent, speech, speech, silent
    // the steps are empty, hypothesis, hypothesis (when wanted), finished.
    if (!m_inUtterance)
        return step;
    if (!inSpeech) {
        step.finished = endUtterance();
        if (ps_start_utt(m_decoder) < 0)
            throw SpeechError(SpeechError::Kind::recognitionFailed, "The speech recognizer failed while listening.");
        return step;
    }
    if (wantHypothesis)
        step.hypothesis = hypothesis();
    return step;
}

std::optional<SpeechTranscriptionResult> PocketSphinxDecoder::finish() { return endUtterance(); }

void PocketSphinxDecoder::restart()
{
    // Ending an utterance that was never started fails harmlessly; only the new start matters.
    ps_end_utt(m_decoder);
    m_inUtterance = false;
    m_emittedText = false;
    // The new stream sets the frame count back to zero, so it has to come before the utterance
    // starts.
    if (ps_start_stream(m_decoder) < 0 || ps_start_utt(m_decoder) < 0)
        throw SpeechError(SpeechError::Kind::recognitionFailed, "The speech recognizer failed while listening.");
}

std::string PocketSphinxDecoder::hypothesis()
{
    std::int32_t score = 0;
    // The string belongs to the decoder, so it is copied; null means no words yet and becomes an
    // empty string.
    const char* text = ps_get_hyp(m_decoder, &score);
    return text ? std::string(text) : std::string();
}

std::optional<SpeechTranscriptionResult> PocketSphinxDecoder::endUtterance()
{
    m_inUtterance = false;
    if (ps_end_utt(m_decoder) < 0)
        throw SpeechError(SpeechError::Kind::recognitionFailed, "The speech recognizer failed while listening.");
    SpeechTranscriptionResult result;
    result.isFinal = true;
    // Segment frames count from the start of the input, so times are input-relative.
    for (ps_seg_t* segment = ps_seg_iter(m_decoder); segment; segment = ps_seg_next(segment)) {
        const auto word = spokenWord(ps_seg_word(segment));
        if (!word)
            continue;
        int startFrame = 0;
        int endFrame = 0;
        // The end frame is inclusive, hence the + 1 below: at 100 frames per second, frames 50 to
        // 79 give 0.50 to 0.80 seconds.
        ps_seg_frames(segment, &startFrame, &endFrame);
        const bool spaced = m_emittedText || !result.runs.empty();
        result.runs.push_back(
            { (spaced ? " " : "") + *word, AudioTimeRange { startFrame / m_frameRate, (endFrame + 1) / m_frameRate } });
    }
    // An utterance of fillers alone gives no result and leaves m_emittedText as it was, so it
    // causes no stray leading space later.
    if (result.runs.empty())
        return std::nullopt;
    result.range = AudioTimeRange { result.runs.front().audioTimeRange->start, result.runs.back().audioTimeRange->end };
    m_emittedText = true;
    return result;
}

} // namespace Platform::Speech
