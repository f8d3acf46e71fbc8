// TextUtilities.cpp - compression ratio through zlib's raw deflate.
#include "Ventriq/Decoding/TextUtilities.h"

#include "CorvaneCore/Logging.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <zlib.h>

using CorvaneCore::Logging;

namespace Ventriq::TextUtilities {

namespace {

    // One fixed level, so ratios near the threshold do not move between runs.
    constexpr int compressionLevel = 5;

    std::size_t rawDeflateSize(const unsigned char* bytes, std::size_t count)
    {
        z_stream stream {};
        // Negative window bits are how zlib is asked for a bare DEFLATE stream; a positive value
        // would add header and checksum bytes, which weigh heavily on short inputs.
        if (deflateInit2(&stream, compressionLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("The compressor could not be started.");
        // The buffer is sized for the worst case so that one Z_FINISH call can complete the
        // stream.
        std::vector<unsigned char> output(deflateBound(&stream, static_cast<uLong>(count)) + 16);
        stream.next_in = const_cast<unsigned char*>(bytes);
        stream.avail_in = static_cast<uInt>(count);
        stream.next_out = output.data();
        stream.avail_out = static_cast<uInt>(output.size());
        int status = deflate(&stream, Z_FINISH);
        std::size_t written = stream.total_out;
        // Released before the status is checked, so the exception below does not leak the
        // compressor's state.
        deflateEnd(&stream);
        if (status != Z_STREAM_END)
            throw std::runtime_error("The data could not be compressed.");
        return written;
    }

    float ratioOf(const unsigned char* bytes, std::size_t count)
    {
        try {
            // zlib's avail_in is a uInt, so a larger count would be cut short by the cast in
            // rawDeflateSize().
            if (count > std::numeric_limits<uInt>::max())
                throw std::runtime_error("The data is too large to compress.");
            std::size_t compressed = rawDeflateSize(bytes, count);
            // The divisor is never zero: even empty input compresses to two bytes, which gives 0 /
            // 2 = 0.
            return static_cast<float>(count) / static_cast<float>(compressed);
        } catch (const std::exception& error) {
            Logging::debug("Compression error: " + std::string(error.what()));
            // Infinity exceeds every finite threshold, so a failed measurement reads as extreme
            // repetition.
            return std::numeric_limits<float>::infinity();
        }
    }

} // namespace

float compressionRatio(const std::vector<std::int64_t>& tokens)
{
    // Each id takes four bytes, so 3 tokens are measured as 12.
    std::vector<unsigned char> bytes(tokens.size() * sizeof(std::int32_t));
    for (std::size_t index = 0; index < tokens.size(); ++index) {
        auto id = static_cast<std::int32_t>(tokens[index]);
        std::memcpy(bytes.data() + index * sizeof id, &id, sizeof id);
    }
    return ratioOf(bytes.data(), bytes.size());
}

float compressionRatio(std::string_view text)
{
    // Without this return an empty text would come out as 0, the opposite end of the scale.
    if (text.empty())
        return std::numeric_limits<float>::infinity();
    return ratioOf(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

} // namespace Ventriq::TextUtilities
