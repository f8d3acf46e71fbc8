// WriteSRT.h - writes the result as SubRip subtitles: one numbered cue per word when a segment has
// words, else one per segment.
#pragma once

#include "Ventriq/Writers/ResultWriting.h"

#include <string>

namespace Ventriq {

class WriteSRT final : public FolderResultWriter {
public:
    using FolderResultWriter::FolderResultWriter;

    Outcome<std::string> writeResult(const TranscriptionResult& result, const std::string& fileName) override;
};

} // namespace Ventriq
