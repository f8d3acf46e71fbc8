// HubListing.h - one page of a repository's tree listing (JSON from the hub) read into files. Pure; any thread.
//
// A page is a JSON array of objects, each with a "type" and a "path" text; entries of type "file" give a
// file whose size is "lfs"."size" when present, else "size", else 0. Every path, files and folders alike,
// is checked by RemotePath before anything else is taken from the page.
#pragma once

#include "Platform/Hub/HubFile.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Hub::HubListing {

// Appends the page's files to `files` in page order, leaving out paths already in `seen` (and adding
// the new ones to it). Throws HubError: invalidListing for a page of another shape or a size that is
// not a non-negative 64-bit integer, unsafeRemotePath (with the path) for a path that could leave the
// download folder.
void addPage(std::string_view body, std::vector<HubFile>& files, std::set<std::string>& seen);

} // namespace Platform::Hub::HubListing
