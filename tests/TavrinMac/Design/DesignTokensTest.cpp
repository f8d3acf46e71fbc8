/*
 * Pins the values and identities of the design tokens, so that a changed color, font or duration
 * fails here instead of only showing on screen. Hex text is parsed into a color, and each palette
 * token then resolves to one of two colors by a dark flag. Fonts compare by size, weight and
 * design, where a missing weight is a value of its own. The aliases are checked by address, so
 * they have to be the very same objects as the tokens.
 */
#include "TavrinMac/Design/Color.h"
#include "TavrinMac/Design/DesignTokenAliases.h"
#include "TavrinMac/Design/Motion.h"
#include "TavrinMac/Design/Palette.h"
#include "TavrinMac/Design/TypeScale.h"

#include <gtest/gtest.h>

#include <vector>

using namespace TavrinMac;

TEST(Color, hexTextIsReadTheWayATextScannerReadsIt)
{
    // Leading spaces and a 0x prefix are skipped, and reading stops at the first character that is
    // not a hex digit, so "#FFFFFF" yields 0. Only the low 24 bits count: "ABCDEF12" gives CDEF12.
    // Twenty F digits exceed 64 bits and still give FFFFFF.
    const std::vector<std::pair<const char*, std::uint32_t>> cases {
        { "FFFFFF", 0xFFFFFF },
        { "F5F2EC", 0xF5F2EC },
        { "f5f2ec", 0xF5F2EC },
        { "  1A1A18", 0x1A1A18 },
        { "0x1AA167", 0x1AA167 },
        { "1AA167zz", 0x1AA167 },
        { "ABCDEF12", 0xCDEF12 },
        { "FFFFFFFFFFFFFFFFFFFF", 0xFFFFFF },
        { "#FFFFFF", 0x000000 },
        { "white", 0x000000 },
        { "", 0x000000 },
        { "0x", 0x000000 },
    };
    for (auto [text, rgb] : cases)
        EXPECT_EQ(Color::fromHex(text).rgb(), rgb) << '"' << text << '"';
    const Color white = Color::fromHex("FFFFFF");
    EXPECT_DOUBLE_EQ(white.redF(), 1.0);
    EXPECT_DOUBLE_EQ(white.blueF(), 1.0);
}

TEST(Palette, tokensResolveToTheirLightOrDarkValue)
{
    // Each row is the token, its light value, then its dark value. The success token is the same
    // in both.
    const std::vector<std::tuple<DynamicColor, std::uint32_t, std::uint32_t>> rows {
        { Palette::paper, 0xF5F2EC, 0x1A1A18 },
        { Palette::card, 0xFFFFFF, 0x2E2E2C },
        { Palette::ink, 0x1A1A18, 0xF0EDE5 },
        { Palette::inkSecondary, 0x494946, 0xC8C8C5 },
        { Palette::inkTertiary, 0x656562, 0xA1A19E },
        { Palette::inkMuted, 0x6B6B68, 0x9A9A97 },
        { Palette::recording, 0xD42A16, 0xFA3F29 },
        { Palette::danger, 0xC02614, 0xFF7A6A },
        { Palette::success, 0x1AA167, 0x1AA167 },
        { Palette::successText, 0x0F6F45, 0x3FC98A },
        { Palette::rule, 0xC9C5BE, 0x4A4A46 },
        { Palette::ruleHighlight, 0xFFFEFA, 0x0F0F0E },
    };
    for (const auto& [token, light, dark] : rows) {
        EXPECT_EQ(token.resolved(false).rgb(), light);
        EXPECT_EQ(token.resolved(true).rgb(), dark);
    }
}

TEST(TypeScale, symbolFontsGiveNoWeightAndStayApartFromTextFonts)
{
    EXPECT_EQ(TypeScale::iconMedium.pointSize, TypeScale::body.pointSize);
    EXPECT_NE(TypeScale::iconMedium, TypeScale::body) << "no weight is not the regular weight";
    EXPECT_EQ(TypeScale::iconMedium.weight, std::nullopt);
    EXPECT_EQ(TypeScale::body.weight, FontToken::Weight::regular);
    EXPECT_EQ(TypeScale::monoCaption, (FontToken { 11, FontToken::Weight::medium, FontToken::Design::monospaced }));
    EXPECT_EQ(TypeScale::display, (FontToken { 34, FontToken::Weight::light, FontToken::Design::standard }));
}

TEST(DesignTokenAliases, theViewsNamesAreTheSameTokens)
{
    // Comparing addresses rather than values means that a copy with equal contents fails, so an
    // alias cannot drift from its token.
    EXPECT_EQ(&DesignTokenAliases::inkQuiet, &Palette::inkMuted);
    EXPECT_EQ(&DesignTokenAliases::inkInverse, &Palette::paper);
    EXPECT_EQ(&DesignTokenAliases::hairline, &Palette::rule);
    EXPECT_EQ(&DesignTokenAliases::surface, &Palette::card);
    EXPECT_EQ(&DesignTokenAliases::successGreen, &Palette::success);
    EXPECT_EQ(&DesignTokenAliases::errorText, &Palette::danger);
    EXPECT_EQ(&DesignTokenAliases::readingFont, &TypeScale::bodyLarge);
    EXPECT_EQ(&DesignTokenAliases::metaFont, &TypeScale::mono);
    EXPECT_EQ(&DesignTokenAliases::captionFont, &TypeScale::monoCaption);
    EXPECT_EQ(&DesignTokenAliases::iconFont, &TypeScale::iconMedium);
    EXPECT_EQ(&DesignTokenAliases::standardAnimation, &Motion::standard);
    EXPECT_EQ(Motion::standard.duration, std::chrono::milliseconds(250));
    EXPECT_EQ(Motion::quick.duration, std::chrono::milliseconds(150));
    EXPECT_EQ(Motion::press.curve, MotionToken::Curve::spring);
}
