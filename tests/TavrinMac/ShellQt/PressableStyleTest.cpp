// PressableStyleTest.cpp - a pressable button shrinks and dims while pressed; under Reduce Motion it only dims.
#include "TavrinMac/ShellQt/PressableStyle.h"

#include "TavrinMac/ShellQt/PressableEffect.h"
#include "WidgetTestRig.h"

#include <QPushButton>

#include <gtest/gtest.h>

using namespace TavrinMac;
using namespace Tavrin::Testing;

TEST(PressableStyle, shrinksAndDimsThePressedButtonFollowingTheSpring)
{
    DesignRig rig;
    QPushButton button("Save");
    button.resize(80, 30);
    PressableEffect* effect = PressableStyle { 0.94, 0.55 }.apply(button, rig.design);
    EXPECT_EQ(button.graphicsEffect(), effect);
    button.show();
    press(button, { 40, 15 });
    EXPECT_TRUE(effect->isPressed());
    EXPECT_TRUE(effect->isAnimating()) << "the change is animated, not a jump";
    release(button, { 40, 15 });
    EXPECT_FALSE(effect->isPressed());
}

TEST(PressableStyle, underReduceMotionDimsAtOnceWithoutScaling)
{
    DesignRig rig;
    rig.accessibility.setReduceMotion(true);
    QPushButton button("Save");
    button.resize(80, 30);
    PressableEffect* effect = PressableStyle { 0.94, 0.55 }.apply(button, rig.design);
    button.show();
    EXPECT_EQ(effect->currentOpacity(), 1);
    press(button, { 40, 15 });
    EXPECT_FALSE(effect->isAnimating());
    EXPECT_EQ(effect->currentScale(), 1);
    EXPECT_DOUBLE_EQ(effect->currentOpacity(), 0.55);
    release(button, { 40, 15 });
    EXPECT_EQ(effect->currentOpacity(), 1);
    EXPECT_EQ(effect->currentScale(), 1);
}
