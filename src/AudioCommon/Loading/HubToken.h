// HubToken.h - the user's access token for the model hub, found where the hub's own tools keep it, so a
// token made for them serves here too: the HF_TOKEN variable, else the file named by HF_TOKEN_PATH, else
// the file "token" in $HF_HOME (by default ~/.cache/huggingface, following XDG_CACHE_HOME).
//
// Read afresh on every call, so a token put in place after start-up counts at the next download. The
// value is a secret: callers hand it to the hub client only, never to a log or a message.
// Pure functions of the environment and the file; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace AudioCommon::HubToken {

struct Found {
    std::string value;
    // Where it came from ("the HF_TOKEN variable" or the file's path), for messages.
    std::string source;
};

// The token file the hub's tools read and write: $HF_TOKEN_PATH, else $HF_HOME/token, else
// <cache home>/huggingface/token.
std::filesystem::path file();

// The token, or nothing when there is none. A value that is blank, longer than 1024 bytes, or holds
// anything but visible ASCII (a line break would end the request header) counts as none and leaves a
// warning that names where it was found, never the value.
std::optional<Found> find();

} // namespace AudioCommon::HubToken
