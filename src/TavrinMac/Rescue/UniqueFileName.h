// UniqueFileName.h - a file name not yet taken in a folder, so a suggested name never offers to replace
// an earlier file (two rescues saved in the same minute get the same default name).
#pragma once

#include <filesystem>
#include <string>

namespace TavrinMac {

// `name` when no entry of that name is in `folder`, otherwise "<stem> 2<extension>", "<stem> 3<extension>",
// ... the first that is free. Reads the folder; any thread. A folder that cannot be read counts as empty.
std::string uniqueFileName(const std::filesystem::path& folder, const std::string& name);

} // namespace TavrinMac
