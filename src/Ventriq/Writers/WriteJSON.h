// WriteJSON.h - writes the result as pretty-printed JSON: two-space indent, " : " between key and value,
// "\/" for slashes. A number that is not finite fails the write.
#pragma once

#include "Ventriq/Writers/ResultWriting.h"

#include <string>

namespace Ventriq {

class WriteJSON final : public FolderResultWriter {
public:
    using FolderResultWriter::FolderResultWriter;

    Outcome<std::string> writeResult(const TranscriptionResult& result, const std::string& fileName) override;
};

} // namespace Ventriq
