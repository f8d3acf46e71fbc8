// SymbolIconsTest.cpp - every symbol name the application draws has a picture, tinted as asked.
#include "TavrinMac/ShellQt/SymbolIcons.h"

#include "TavrinMac/Shell/MainPane.h"
#include "TavrinMac/Shell/MenuBarIconModel.h"
#include "WidgetTestRig.h"

#include <gtest/gtest.h>

using namespace TavrinMac;

TEST(SymbolIcons, everySymbolNameTheCodeUsesResolves)
{
    Tavrin::Testing::widgetApplication();
    std::vector<std::string> used { std::string(MenuBarIconModel::idleSymbol),
        std::string(MenuBarIconModel::recordingSymbol), std::string(MenuBarIconModel::processingSymbol),
        std::string(MenuBarIconModel::pastedSymbol), std::string(MenuBarIconModel::errorSymbol), "checkmark",
        "exclamationmark.triangle", "square.and.arrow.down",
        // the last transcript's copy button
        "doc.on.doc", "checkmark.circle.fill" };
    for (MainPane pane : { MainPane::history, MainPane::models, MainPane::language, MainPane::settings })
        used.emplace_back(MainPanes::symbolName(pane));
    for (const std::string& name : used) {
        EXPECT_TRUE(SymbolIcons::contains(name)) << name;
        const QImage picture = SymbolIcons::pixmap(name, QColor(0xD4, 0x2A, 0x16), 24).toImage();
        ASSERT_FALSE(picture.isNull()) << name;
        bool tinted = false;
        for (int y = 0; y < picture.height() && !tinted; ++y) {
            for (int x = 0; x < picture.width() && !tinted; ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                tinted = pixel.alpha() == 255 && pixel.rgb() == QColor(0xD4, 0x2A, 0x16).rgb();
            }
        }
        EXPECT_TRUE(tinted) << name << " is drawn in its tint";
    }
    EXPECT_GE(SymbolIcons::names().size(), used.size());
}

TEST(SymbolIcons, theSidebarsFourPanesHaveFourDifferentPicturesAtTheirSize)
{
    Tavrin::Testing::widgetApplication();
    // The share of pixels two 16-pixel pictures disagree on (drawn or not).
    const auto difference = [](std::string_view a, std::string_view b) {
        const QImage first = SymbolIcons::pixmap(a, Qt::black, 16).toImage();
        const QImage second = SymbolIcons::pixmap(b, Qt::black, 16).toImage();
        int differing = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                differing += (qAlpha(first.pixel(x, y)) > 96) != (qAlpha(second.pixel(x, y)) > 96);
        return differing / 256.0;
    };
    for (MainPane a : MainPanes::allCases)
        for (MainPane b : MainPanes::allCases)
            if (a < b) {
                SCOPED_TRACE(std::string(MainPanes::symbolName(a)) + " and " + std::string(MainPanes::symbolName(b)));
                EXPECT_GT(difference(MainPanes::symbolName(a), MainPanes::symbolName(b)), 0.15);
            }
}

TEST(SymbolIcons, anUnknownOrPathLikeNameHasNoPicture)
{
    Tavrin::Testing::widgetApplication();
    for (const char* name : { "", "no.such.symbol", "../symbols/checkmark", "checkmark.svg" }) {
        EXPECT_FALSE(SymbolIcons::contains(name)) << name;
        EXPECT_TRUE(SymbolIcons::pixmap(name, Qt::black, 16).isNull()) << name;
        EXPECT_TRUE(SymbolIcons::icon(name, Qt::black).isNull()) << name;
    }
    EXPECT_EQ(SymbolIcons::pixmap("checkmark", Qt::black, 16, 2).size(), QSize(32, 32)) << "sharp at twice the scale";
}
