// PublishedCheckpoints.cpp - the table. Every 8-bit, 5-second-window Parakeet-TDT v3 repository is made
// from the publisher's v3 archive.
#include "ParakeetASR/PublishedCheckpoints.h"

#include "ParakeetASR/ParakeetASRModel.h"

#include <map>

namespace ParakeetASR {

std::optional<PublishedCheckpoint> publishedCheckpoint(const std::string& modelId)
{
    static const PublishedCheckpoint version3 { "nvidia/parakeet-tdt-0.6b-v3", "parakeet-tdt-0.6b-v3.nemo" };
    static const std::map<std::string, PublishedCheckpoint> table {
        { "tavrin-models/parakeet-tdt-v3-int8-5s", version3 },
        { ParakeetASRModel::int8ModelId(), version3 },
    };
    auto it = table.find(modelId);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

} // namespace ParakeetASR
