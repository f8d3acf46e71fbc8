// PublishedFireRedVAD.cpp - the table: the default detector, and the publisher's own id, are made from
// the publisher's non-streaming VAD.
#include "SpeechVAD/VAD/PublishedFireRedVAD.h"

#include "SpeechVAD/VAD/FireRedVADConversion.h"
#include "SpeechVAD/VAD/FireRedVADModel.h"

#include <map>

namespace SpeechVAD {

std::optional<PublishedFireRedVAD> publishedFireRedVAD(const std::string& modelId)
{
    static const PublishedFireRedVAD publisher { "FireRedTeam/FireRedVAD",
        { std::string(FireRedVADConversion::checkpointFile), std::string(FireRedVADConversion::cmvnFile) } };
    const std::map<std::string, PublishedFireRedVAD> table {
        { FireRedVADModel::defaultModelId(), publisher },
        { publisher.repository, publisher },
    };
    auto it = table.find(modelId);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

} // namespace SpeechVAD
