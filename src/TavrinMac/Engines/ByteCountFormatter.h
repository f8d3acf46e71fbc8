// ByteCountFormatter.h - byte counts as a file manager shows them ("2 GB", "500 MB", "1.5 MB").
//
// Decimal units (1 KB = 1,000 bytes): bytes, KB, MB, GB, TB, PB, EB. The unit is the largest one in
// which the value is at least 1; the number carries 0 fraction digits in KB, 1 in MB and 2 from GB
// up, rounded half away from zero, with trailing zeros dropped ("2 GB", not "2.00 GB"). A value
// that rounds up to 1,000 of a unit is shown in the next unit ("999,999 bytes" -> "1 MB"). Below
// 1,000: "1 byte", "N bytes"; zero is "Zero KB". Negative counts get a leading "-". English number
// form (decimal point, no grouping needed since numbers stay below 1,000). Pure; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace TavrinMac {

class ByteCountFormatter {
public:
    static std::string fileStyle(std::int64_t byteCount);
};

} // namespace TavrinMac
