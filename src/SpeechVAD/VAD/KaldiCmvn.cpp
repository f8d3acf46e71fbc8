// KaldiCmvn.cpp - the binary matrix read field by field with every length checked before use; the
// statistics in double precision, as the publisher computes them.
#include "SpeechVAD/VAD/KaldiCmvn.h"

#include "ParakeetASR/Networks/ModelFolderError.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace SpeechVAD {

namespace {

    using ParakeetASR::Networks::ModelFolderError;

    constexpr double varianceFloor = 1e-20;

    class Reader {
    public:
        Reader(std::span<const std::byte> bytes, const std::string& fileName)
            : m_bytes(bytes)
            , m_file(fileName)
        {
        }

        [[noreturn]] void fail(const std::string& problem) const { throw ModelFolderError(m_file + ": " + problem); }

        void expect(std::string_view text, const char* what)
        {
            if (m_bytes.size() - m_position < text.size()
                || std::memcmp(m_bytes.data() + m_position, text.data(), text.size()) != 0)
                fail(std::string("does not start with ") + what + " at byte " + std::to_string(m_position));
            m_position += text.size();
        }

        std::int32_t size(const char* what)
        {
            expect(std::string_view("\x04", 1), "a 4-byte size marker");
            const std::uint64_t bits = little(4);
            const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
            if (value <= 0)
                fail(std::string("gives ") + std::to_string(value) + " " + what);
            return value;
        }

        double real() { return std::bit_cast<double>(little(8)); }

        std::size_t remaining() const { return m_bytes.size() - m_position; }

    private:
        std::uint64_t little(std::size_t count)
        {
            if (remaining() < count)
                fail("is truncated at byte " + std::to_string(m_position));
            std::uint64_t value = 0;
            for (std::size_t i = 0; i < count; ++i)
                value |= std::uint64_t(std::to_integer<unsigned char>(m_bytes[m_position + i])) << (8 * i);
            m_position += count;
            return value;
        }

        std::span<const std::byte> m_bytes;
        const std::string& m_file;
        std::size_t m_position = 0;
    };

} // namespace

KaldiCmvn KaldiCmvn::parse(std::span<const std::byte> bytes, int dimension, const std::string& fileName)
{
    Reader reader(bytes, fileName);
    reader.expect(std::string_view("\0B", 2), "the binary mark \"\\0B\"");
    reader.expect("DM ", "a matrix of doubles \"DM \"");
    const std::int32_t rows = reader.size("rows");
    const std::int32_t columns = reader.size("columns");
    if (rows != 2 || columns != dimension + 1)
        reader.fail("is a " + std::to_string(rows) + " × " + std::to_string(columns) + " matrix, not 2 × "
            + std::to_string(dimension + 1));
    if (reader.remaining() != std::size_t(rows) * std::size_t(columns) * sizeof(double))
        reader.fail("holds " + std::to_string(reader.remaining()) + " bytes of values, not "
            + std::to_string(std::size_t(rows) * std::size_t(columns) * sizeof(double)));
    std::vector<double> values(std::size_t(rows) * std::size_t(columns));
    for (double& value : values) {
        value = reader.real();
        if (!std::isfinite(value))
            reader.fail("holds a value that is not finite");
    }
    const auto bands = static_cast<std::size_t>(dimension);
    const double count = values[bands];
    if (!(count > 0.0))
        reader.fail("gives a frame count of " + std::to_string(count) + ", not a positive one");
    KaldiCmvn cmvn;
    cmvn.means.resize(bands);
    cmvn.inverseStd.resize(bands);
    for (std::size_t band = 0; band < bands; ++band) {
        const double mean = values[band] / count;
        const double variance = values[bands + 1 + band] / count - mean * mean;
        // Sums too large for their count would give a band no weight at all (or none that is a number).
        if (!std::isfinite(mean) || !std::isfinite(variance))
            reader.fail("gives band " + std::to_string(band) + " statistics that are not finite");
        cmvn.means[band] = mean;
        cmvn.inverseStd[band] = 1.0 / std::sqrt(std::max(variance, varianceFloor));
    }
    return cmvn;
}

KaldiCmvn KaldiCmvn::read(const std::filesystem::path& file, int dimension, const std::string& fileName)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error)
        throw ModelFolderError(fileName + ": cannot be read (" + error.message() + ")");
    if (size > maxFileSize)
        throw ModelFolderError(fileName + ": is larger than " + std::to_string(maxFileSize) + " bytes");
    std::vector<std::byte> bytes(static_cast<std::size_t>(size));
    std::ifstream stream(file, std::ios::binary);
    if (!stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        throw ModelFolderError(fileName + ": cannot be read");
    return parse(bytes, dimension, fileName);
}

} // namespace SpeechVAD
