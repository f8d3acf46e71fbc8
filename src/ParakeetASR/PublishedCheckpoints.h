// PublishedCheckpoints.h - the settings table from the model repositories the application asks for to
// the checkpoint archives their publisher really publishes, which are converted on this machine into
// the folder the recogniser loads.
#pragma once

#include <optional>
#include <string>

namespace ParakeetASR {

struct PublishedCheckpoint {
    // The publisher's repository on the model hub ("owner/name").
    std::string repository;
    // The one archive file it holds.
    std::string archive;
};

// The published checkpoint that stands for `modelId`, or nothing when the repository holds a model
// folder ready to load.
std::optional<PublishedCheckpoint> publishedCheckpoint(const std::string& modelId);

} // namespace ParakeetASR
