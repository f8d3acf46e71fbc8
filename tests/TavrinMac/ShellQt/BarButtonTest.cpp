// BarButtonTest.cpp - a bar button's pressed look, its click, and the segmented bar it sits in.
#include "TavrinMac/ShellQt/BarButton.h"

#include "TavrinMac/Design/Palette.h"
#include "TavrinMac/Design/TypeScale.h"
#include "TavrinMac/ShellQt/BarDivider.h"
#include "TavrinMac/ShellQt/BarLabel.h"
#include "TavrinMac/ShellQt/SegmentedBarChrome.h"
#include "WidgetTestRig.h"

#include <QFontMetrics>
#include <QHBoxLayout>

#include <gtest/gtest.h>

using namespace TavrinMac;
using namespace Tavrin::Testing;

namespace {

struct ButtonRig : DesignRig {
    QWidget window;
    BarButton* button = new BarButton(design, "doc.on.doc", "Copy", QString("COPY"), Palette::inkMuted, &window);
    int clicks = 0;

    ButtonRig()
    {
        window.resize(200, 64);
        button->setGeometry(0, 0, 100, 64);
        QObject::connect(button, &QAbstractButton::clicked, [this] { ++clicks; });
        window.show();
    }
};

} // namespace

TEST(BarButton, pressLeaveReleaseKeepsThePressedLookAndActsOnlyOnAClickInside)
{
    ButtonRig rig;
    BarLabel& label = rig.button->barLabel();
    EXPECT_EQ(rig.button->accessibleName(), "Copy");
    EXPECT_FALSE(label.showsPressedGradient());

    press(*rig.button, { 50, 32 });
    EXPECT_TRUE(rig.button->isPressed());
    EXPECT_TRUE(label.showsPressedGradient()) << "the gradient shows at once";
    EXPECT_TRUE(label.isAnimating()) << "the tint and the offset follow the press spring";
    drag(*rig.button, { 150, 32 });
    EXPECT_TRUE(rig.button->isPressed()) << "still pressed outside the button";
    EXPECT_TRUE(label.showsPressedGradient());
    release(*rig.button, { 150, 32 });
    EXPECT_FALSE(rig.button->isPressed());
    EXPECT_FALSE(label.showsPressedGradient()) << "the gradient goes at once";
    EXPECT_EQ(rig.clicks, 0) << "released outside: no action";

    press(*rig.button, { 10, 5 });
    release(*rig.button, { 90, 60 });
    EXPECT_EQ(rig.clicks, 1) << "the whole 64-pixel cell takes the click";
}

TEST(BarButton, underReduceMotionAPressedButtonTakesTheInkAtOnceWithoutMoving)
{
    ButtonRig rig;
    rig.accessibility.setReduceMotion(true);
    BarLabel& label = rig.button->barLabel();
    EXPECT_EQ(label.contentColor().rgb(), rig.design.color(Palette::inkMuted).rgb());
    press(*rig.button, { 50, 32 });
    EXPECT_FALSE(label.isAnimating());
    EXPECT_EQ(label.contentColor().rgb(), rig.design.color(Palette::ink).rgb());
    EXPECT_EQ(label.contentOffset(), 0) << "no movement under Reduce Motion";
    EXPECT_TRUE(label.showsPressedGradient());
    release(*rig.button, { 50, 32 });
    EXPECT_EQ(label.contentColor().rgb(), rig.design.color(Palette::inkMuted).rgb());
    EXPECT_EQ(rig.clicks, 1);
}

TEST(BarButton, aLongCaptionKeepsItsFullWidth)
{
    DesignRig rig;
    const QString caption = "A CAPTION THAT IS RATHER LONG";
    BarButton button(rig.design, "trash", "Delete", caption, Palette::danger);
    const int captionWidth = QFontMetrics(rig.design.font(TypeScale::monoCaption)).horizontalAdvance(caption);
    EXPECT_GE(button.minimumSizeHint().width(), captionWidth);
    EXPECT_EQ(button.minimumSizeHint().height(), 64);
    BarButton bare(rig.design, "trash", "Delete", std::nullopt, Palette::danger);
    EXPECT_LT(bare.minimumSizeHint().width(), captionWidth) << "without a caption the symbol alone sets it";
}

TEST(SegmentedBarChrome, holdsARow64HighWhoseDividersTakeItsFullHeight)
{
    DesignRig rig;
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* chrome = new SegmentedBarChrome(rig.design);
    layout->addWidget(chrome);
    layout->addStretch(1);
    auto* first = new BarButton(rig.design, "doc.on.doc", "Copy", QString("COPY"), Palette::inkMuted);
    auto* divider = new BarDivider(rig.design);
    auto* second = new BarButton(rig.design, "trash", "Delete", std::nullopt, Palette::danger);
    chrome->addWidget(first);
    chrome->addWidget(divider);
    chrome->addWidget(second);
    QFont huge = window.font();
    huge.setPixelSize(40);
    QApplication::setFont(huge);
    window.resize(320, 300);
    window.show();
    layout->activate();
    EXPECT_EQ(chrome->height(), 64) << "whatever the text size";
    EXPECT_EQ(divider->height(), 64);
    EXPECT_EQ(divider->width(), 2);
    EXPECT_EQ(first->height(), 64);
    QApplication::setFont(QFont());

    const QImage picture = chrome->grab().toImage();
    EXPECT_EQ(picture.pixelColor(5, 0).rgb(), rig.design.color(Palette::rule).rgb()) << "double rule: rule above";
    EXPECT_EQ(picture.pixelColor(5, 1).rgb(), rig.design.color(Palette::ruleHighlight).rgb()) << "highlight below";
}
