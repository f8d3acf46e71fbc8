// TrayItemTest.cpp - without a tray host the popover's content lives in a window that starts as wide as
// the popover, may be widened, and takes the height its content needs as that grows and shrinks.
#include "AppViewRig.h"

#include "TavrinMac/App/TrayItem.h"
#include "TavrinMac/Shell/MenuBarIconModel.h"

#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Tavrin::Testing;

TEST(TrayItem, theFallbackWindowFollowsItsContentsHeightAndMayBeWidened)
{
    AppViewRig rig;
    auto iconModel = MenuBarIconModel::create(rig.d.loop);
    std::unique_ptr<ChangeRelay> iconChanges(ChangeRelay::follow(*iconModel));
    QVBoxLayout* column = nullptr;
    TrayItem tray({ .loop = rig.d.loop,
        .design = *rig.design,
        .iconModel = iconModel,
        .iconChanges = *iconChanges,
        .makeContent =
            [&](std::function<void()>, QWidget* parent) {
                auto* content = new QWidget(parent);
                content->setFixedWidth(320);
                column = new QVBoxLayout(content);
                column->addWidget(new QLabel(QStringLiteral("Status")));
                return content;
            },
        .onShown = [] {},
        .isTrayAvailable = [] { return false; } });
    tray.show();
    QApplication::processEvents();
    QWidget* window = tray.fallbackWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->width(), 320);
    EXPECT_EQ(window->minimumWidth(), 320);
    EXPECT_GT(window->maximumWidth(), 320) << "the user may widen it";
    const int first = window->height();

    auto* error = new QLabel(QStringLiteral("A long error that takes several lines to say what went wrong."));
    error->setMinimumHeight(120);
    column->addWidget(error);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_GE(window->height(), first + 120) << "grown with its content";

    delete error;
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(window->height(), first) << "and shrunk again";
    rig.d.loop.runUntilIdle();
}
