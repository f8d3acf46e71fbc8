// WriteVTT.h - writes the result as WebVTT subtitles: "WEBVTT", then one cue per word when a segment
// has words, else one per segment.
#pragma once

#include "Ventriq/Writers/ResultWriting.h"

#include <string>

namespace Ventriq {

class WriteVTT final : public FolderResultWriter {
public:
    using FolderResultWriter::FolderResultWriter;

    Outcome<std::string> writeResult(const TranscriptionResult& result, const std::string& fileName) override;
};

} // namespace Ventriq
