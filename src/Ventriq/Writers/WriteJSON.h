// WriteJSON.h - writes the result as pretty-printed JSON: two-space indent, " : " between key and value,
// "\/" for slashes. A number that is not finite fails the write.
#pragma once

#include "Ventriq/Writers/ResultWriting.h"

#include <string>

namespace Ventriq {

class WriteJSON final : public ResultWriting {
public:
    explicit WriteJSON(std::string outputDir)
        : m_outputDir(std::move(outputDir))
    {
    }

    const std::string& outputDir() const override { return m_outputDir; }
    Outcome<std::string> writeResult(const TranscriptionResult& result, const std::string& fileName) override;

private:
    std::string m_outputDir;
};

} // namespace Ventriq
