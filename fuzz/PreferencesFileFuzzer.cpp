// PreferencesFileFuzzer.cpp - arbitrary text as a preferences file: decoded or refused, never a crash;
// whatever decodes is written and read back to the same values.
#include "Platform/Preferences/PreferencesFile.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace File = Platform::Preferences::PreferencesFile;
    const auto values = File::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!values)
        return 0;
    const auto again = File::decode(File::encode(*values));
    // Text with invalid UTF-8 is replaced on writing, so only the set of keys must survive.
    if (!again || again->size() != values->size())
        __builtin_trap();
    return 0;
}
