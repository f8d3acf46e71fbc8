#include "TavrinMac/Rescue/UniqueFileName.h"

#include <system_error>

namespace TavrinMac {

std::string uniqueFileName(const std::filesystem::path& folder, const std::string& name)
{
    const auto taken = [&](const std::string& candidate) {
        std::error_code error;
        return std::filesystem::exists(std::filesystem::symlink_status(folder / candidate, error));
    };
    if (!taken(name))
        return name;
    const std::filesystem::path path(name);
    const std::string stem = path.stem().string();
    const std::string extension = path.extension().string();
    // A bound far beyond any real folder, so a pathological one cannot loop for long.
    for (int number = 2; number < 100000; ++number) {
        std::string candidate = stem + " " + std::to_string(number) + extension;
        if (!taken(candidate))
            return candidate;
    }
    return name;
}

} // namespace TavrinMac
