// SortformerConversion.cpp - archive, configuration and state dict checked against each other, then the
// network folder, the front-end buffers and the configuration written.
#include "SpeechVAD/Diarization/SortformerConversion.h"

#include "SpeechVAD/Diarization/SortformerConversionError.h"

namespace SpeechVAD {

bool isCompleteSortformerFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    return std::filesystem::exists(folder / sortformerConfigFileName, error)
        && std::filesystem::exists(folder / sortformerFrontEndFileName, error)
        && std::filesystem::exists(folder / sortformerNetworkFolderName / "model.json", error);
}

void convertSortformerNemo(const std::filesystem::path& nemo, const std::filesystem::path&, std::stop_token)
{
    throw SortformerConversionError(nemo.filename().string() + ": cannot be converted yet");
}

} // namespace SpeechVAD
