// SortformerPublishedCheckpoint.cpp - the table: the default repository is made from the publisher's
// streaming four-speaker v2 archive.
#include "SpeechVAD/Diarization/SortformerPublishedCheckpoint.h"

#include "SpeechVAD/Diarization/SortformerDiarizer.h"

#include <map>

namespace SpeechVAD {

std::optional<SortformerPublishedCheckpoint> sortformerPublishedCheckpoint(const std::string& modelId)
{
    static const SortformerPublishedCheckpoint streamingV2 { "nvidia/diar_streaming_sortformer_4spk-v2",
        "diar_streaming_sortformer_4spk-v2.nemo" };
    static const std::map<std::string, SortformerPublishedCheckpoint> table {
        { SortformerDiarizer::defaultModelId(), streamingV2 },
    };
    auto it = table.find(modelId);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

} // namespace SpeechVAD
