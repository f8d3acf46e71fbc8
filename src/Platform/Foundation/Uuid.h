// Uuid.h - a 128-bit universally unique identifier (random version 4), a plain value.
//
// Text form: 36 characters, upper-case hexadecimal with hyphens after 8, 12, 16 and 20 digits
// ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"). Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Platform::Foundation {

class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // The nil identifier (all zero bits).
    Uuid() = default;
    explicit Uuid(const Bytes& bytes)
        : m_bytes(bytes)
    {
    }

    // A new random (version 4) identifier from the kernel's random source.
    static Uuid random();
    // Parses the 36-character hyphenated form in either letter case; nothing for any other text.
    static std::optional<Uuid> parse(std::string_view text);

    // The upper-case 36-character form.
    std::string uuidString() const;
    const Bytes& bytes() const { return m_bytes; }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    Bytes m_bytes {};
};

} // namespace Platform::Foundation

template <> struct std::hash<Platform::Foundation::Uuid> {
    std::size_t operator()(const Platform::Foundation::Uuid& uuid) const noexcept
    {
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        for (int i = 0; i < 8; ++i) {
            high = (high << 8) | uuid.bytes()[i];
            low = (low << 8) | uuid.bytes()[i + 8];
        }
        return std::hash<std::uint64_t> {}(high ^ (low * 0x9E3779B97F4A7C15ull));
    }
};
