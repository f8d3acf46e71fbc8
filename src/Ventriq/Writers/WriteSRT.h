// WriteSRT.h - writes the result as SubRip subtitles: one numbered cue per word when a segment has
// words, else one per segment.
#pragma once

#include "Ventriq/Writers/ResultWriting.h"

#include <string>

namespace Ventriq {

class WriteSRT final : public ResultWriting {
public:
    explicit WriteSRT(std::string outputDir)
        : m_outputDir(std::move(outputDir))
    {
    }

    const std::string& outputDir() const override { return m_outputDir; }
    Outcome<std::string> writeResult(const TranscriptionResult& result, const std::string& fileName) override;

private:
    std::string m_outputDir;
};

} // namespace Ventriq
