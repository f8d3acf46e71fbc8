// SortformerPublishedCheckpoint.h - the settings table from the Sortformer repositories the application
// asks for to the archive their publisher really publishes, which is converted on this machine into the
// folder the diarizer loads.
#pragma once

#include <optional>
#include <string>

namespace SpeechVAD {

struct SortformerPublishedCheckpoint {
    // The publisher's repository on the model hub ("owner/name").
    std::string repository;
    // The one archive file it holds.
    std::string archive;
};

// The published checkpoint that stands for `modelId`, or nothing when the repository holds a model
// folder ready to load.
std::optional<SortformerPublishedCheckpoint> sortformerPublishedCheckpoint(const std::string& modelId);

} // namespace SpeechVAD
