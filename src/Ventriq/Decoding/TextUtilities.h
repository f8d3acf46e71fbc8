// TextUtilities.h - how well tokens or text compress: a high ratio marks a repetitive decode.
//
// The bytes are compressed as a raw DEFLATE stream (no header or checksum) at zlib level 5; the
// ratio is bytes in over bytes out. Pure; any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace Ventriq::TextUtilities {

// The ids laid out as 32-bit integers in native byte order (ids must fit that width). No ids give 0.
// A failed compression is logged (debug, "Compression error: ...") and gives positive infinity.
float compressionRatio(const std::vector<std::int64_t>& tokens);
// The text's UTF-8 bytes; an empty text gives positive infinity without compressing.
float compressionRatio(std::string_view text);

} // namespace Ventriq::TextUtilities
