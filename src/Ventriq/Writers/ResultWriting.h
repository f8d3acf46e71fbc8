// ResultWriting.h - writers that store a TranscriptionResult as a file in a folder.
//
// writeResult() never throws: it answers the written file's URL ("file:///.../talk.srt") or the error
// that stopped it. Every writer writes into a temporary file beside the target and renames it into
// place, so a failed write leaves neither a partial file nor a changed earlier one. Subtitle cues use
// single line feeds and copy the texts unchanged. A relative output folder is taken from the current
// directory. Writers touch the disk: call them off the main thread.
#pragma once

#include "Ventriq/Results/Outcome.h"
#include "Ventriq/Results/TranscriptionResult.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace Ventriq {

class ResultWriting {
public:
    virtual ~ResultWriting() = default;

    virtual const std::string& outputDir() const = 0;
    // Writes `result` to <outputDir>/<fileName><extension>.
    virtual Outcome<std::string> writeResult(const TranscriptionResult& result, const std::string& fileName) = 0;
    // "HH:MM:SS<separator>mmm" when `forceHours` or at least one hour, else "MM:SS<separator>mmm";
    // computed in 32-bit float, each part truncated toward zero.
    virtual std::string formatTimestamp(float seconds, bool forceHours, std::string_view separator) const;

    // "<index>\n<start> --> <end>\n<text>\n\n" with hours and ",".
    std::string srtCue(std::int64_t index, float start, float end, std::string_view text) const;
    // "<start> --> <end>\n<text>\n\n" with ".", hours only from one hour on.
    std::string vttCue(float start, float end, std::string_view text) const;

protected:
    // Writes `contents` atomically to <outputDir>/<fileName><extension> and answers its file URL.
    // Throws std::system_error when the folder cannot take the file.
    std::string writeFile(const std::string& fileName, std::string_view extension, std::string_view contents) const;
};

// A writer into a folder fixed when it is made; the file formats differ only in writeResult().
class FolderResultWriter : public ResultWriting {
public:
    explicit FolderResultWriter(std::string outputDir)
        : m_outputDir(std::move(outputDir))
    {
    }

    const std::string& outputDir() const final { return m_outputDir; }

private:
    std::string m_outputDir;
};

} // namespace Ventriq
