// SentencePiecePieces.cpp - protobuf wire format: field 1 of the model is a repeated message whose
// field 1 is the piece's text; every other field is skipped by its wire type.
#include "ParakeetASR/Nemo/SentencePiecePieces.h"

#include "ParakeetASR/Networks/ModelFolderError.h"

#include <cstdint>
#include <optional>

namespace ParakeetASR::Nemo {

namespace {

    constexpr std::size_t maxPieces = 1 << 20;

    class Wire {
    public:
        Wire(std::string_view bytes, const std::string& fileName)
            : m_bytes(bytes)
            , m_file(fileName)
        {
        }

        bool done() const { return m_position == m_bytes.size(); }

        std::uint64_t varint()
        {
            std::uint64_t value = 0;
            for (int shift = 0; shift < 64; shift += 7) {
                if (m_position == m_bytes.size())
                    fail();
                const auto byte = static_cast<unsigned char>(m_bytes[m_position++]);
                value |= std::uint64_t(byte & 0x7f) << shift;
                if (!(byte & 0x80))
                    return value;
            }
            fail();
        }

        std::string_view take(std::uint64_t count)
        {
            if (count > m_bytes.size() - m_position)
                fail();
            auto part = m_bytes.substr(m_position, count);
            m_position += count;
            return part;
        }

        // Reads one field's key and value; the value of a length-delimited field is returned.
        std::pair<std::uint64_t, std::optional<std::string_view>> field()
        {
            const std::uint64_t key = varint();
            switch (key & 7) {
            case 0:
                varint();
                return { key >> 3, std::nullopt };
            case 1:
                take(8);
                return { key >> 3, std::nullopt };
            case 2:
                return { key >> 3, take(varint()) };
            case 5:
                take(4);
                return { key >> 3, std::nullopt };
            default:
                fail();
            }
        }

        [[noreturn]] void fail() const { throw Networks::ModelFolderError(m_file + ": not a valid tokenizer model"); }

    private:
        std::string_view m_bytes;
        std::string m_file;
        std::size_t m_position = 0;
    };

} // namespace

std::vector<std::string> readSentencePiecePieces(std::string_view model, const std::string& fileName)
{
    Wire wire(model, fileName);
    std::vector<std::string> pieces;
    while (!wire.done()) {
        const auto [number, value] = wire.field();
        if (number != 1)
            continue;
        if (!value)
            wire.fail();
        if (pieces.size() == maxPieces)
            throw Networks::ModelFolderError(fileName + ": holds more than " + std::to_string(maxPieces) + " pieces");
        Wire piece(*value, fileName);
        std::optional<std::string> text;
        while (!piece.done()) {
            const auto [pieceNumber, pieceValue] = piece.field();
            if (pieceNumber == 1) {
                if (!pieceValue)
                    piece.fail();
                text = std::string(*pieceValue);
            }
        }
        if (!text)
            wire.fail();
        pieces.push_back(std::move(*text));
    }
    if (pieces.empty())
        throw Networks::ModelFolderError(fileName + ": holds no pieces");
    return pieces;
}

} // namespace ParakeetASR::Nemo
