// PublishedFireRedVAD.h - the settings table from the detector repositories the application asks for to
// the repository the network's publisher really publishes, whose checkpoint is converted on this machine
// into the folder the detector loads.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace SpeechVAD {

struct PublishedFireRedVAD {
    // The publisher's repository on the model hub ("owner/name").
    std::string repository;
    // The only files the conversion needs, as the repository names them.
    std::vector<std::string> files;
};

// The published repository that stands for `modelId`, or nothing when the repository holds a compiled
// folder ready to load.
std::optional<PublishedFireRedVAD> publishedFireRedVAD(const std::string& modelId);

} // namespace SpeechVAD
