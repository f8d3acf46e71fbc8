// RemotePath.h - checks a path that came from a remote listing before it is used on disk. Pure; any thread.
//
// A path is accepted when, both as written and after percent-decoding, it is made of "/"-separated
// components none of which is empty, "." or "..", it does not begin with "/", and it holds no
// backslash, NUL or other control character.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Platform::Hub::RemotePath {

bool isSafe(std::string_view remotePath);

// folder / remotePath when the path is safe and the lexically normal result stays inside folder;
// nothing otherwise. Symbolic links on disk are checked where files are written, not here.
std::optional<std::filesystem::path> join(const std::filesystem::path& folder, std::string_view remotePath);

// True when `inner` (lexically normal, absolute or relative alike) lies strictly inside `folder`.
bool isInside(const std::filesystem::path& folder, const std::filesystem::path& inner);

// `remotePath` with control characters escaped as \xNN, so a hostile name never reaches a log or a
// dialog as it is.
std::string printable(std::string_view remotePath);

// The URL of the entry marked rel="next" in an HTTP Link header, if any.
std::optional<std::string> nextPageLink(const std::optional<std::string>& linkHeader);

} // namespace Platform::Hub::RemotePath
