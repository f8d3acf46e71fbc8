// QtSavePanelTest.cpp - the save dialog is opened without blocking the loop and answers with the chosen
// path (with the type's extension), or nothing when dismissed.
#include "TavrinMac/ShellQt/QtSavePanel.h"

#include "Platform/Async/ManualLoop.h"
#include "Support/TemporaryFolder.h"
#include "WidgetTestRig.h"

#include <QDir>
#include <QFileDialog>

#include <fstream>

#include <gtest/gtest.h>

using namespace TavrinMac;

namespace {

using Answer = std::optional<std::filesystem::path>;

Platform::Async::Task<void> ask(SavePanel& panel, SavePanel::Request request, std::optional<Answer>& answer)
{
    Answer chosen = co_await panel.chooseDestination(std::move(request));
    answer = std::move(chosen);
}

} // namespace

TEST(QtSavePanel, opensWithoutBlockingAndAnswersTheChosenPathWithItsExtension)
{
    Tavrin::Testing::widgetApplication();
    Platform::Async::ManualLoop loop;
    Tavrin::Testing::TemporaryFolder folder;
    QtSavePanel panel;
    std::optional<Answer> answer;
    Platform::Async::startTask(
        loop, ask(panel, { "Tavrin Rescue 2025-03-14 0930.wav", FileContentType::wav() }, answer));
    loop.runUntilIdle();
    ASSERT_NE(panel.openDialog(), nullptr) << "the dialog is open and the loop ran on";
    QFileDialog& dialog = *panel.openDialog();
    EXPECT_FALSE(answer);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_NE(dialog.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog.directory().absolutePath(), QDir::home().absolutePath()) << "not the working folder";

    dialog.setDirectory(QString::fromStdString(folder.path().string()));
    dialog.selectFile(QString::fromStdString((folder.path() / "kept").string()));
    static_cast<QDialog&>(dialog).accept();
    loop.runUntilIdle();
    ASSERT_TRUE(answer);
    ASSERT_TRUE(*answer);
    EXPECT_EQ(**answer, folder.path() / "kept.wav");
}

TEST(QtSavePanel, theSuggestedNameNeverReplacesAFileAlreadyInTheFolder)
{
    Tavrin::Testing::widgetApplication();
    Platform::Async::ManualLoop loop;
    Tavrin::Testing::TemporaryFolder folder;
    const std::string suggested = "Tavrin Rescue 2025-03-14 0930.wav";
    std::ofstream(folder.path() / suggested) << "the first rescue";
    QtSavePanel panel(folder.path());
    std::optional<Answer> answer;
    Platform::Async::startTask(loop, ask(panel, { suggested, FileContentType::wav() }, answer));
    loop.runUntilIdle();
    ASSERT_NE(panel.openDialog(), nullptr);
    QFileDialog& dialog = *panel.openDialog();
    static_cast<QDialog&>(dialog).accept();
    loop.runUntilIdle();
    ASSERT_TRUE(answer);
    ASSERT_TRUE(*answer);
    EXPECT_EQ(**answer, folder.path() / "Tavrin Rescue 2025-03-14 0930 2.wav");
}

TEST(QtSavePanel, aDismissedDialogAnswersNothing)
{
    Tavrin::Testing::widgetApplication();
    Platform::Async::ManualLoop loop;
    std::optional<Answer> answer;
    {
        QtSavePanel panel;
        Platform::Async::startTask(loop, ask(panel, { "a.wav", FileContentType::wav() }, answer));
        loop.runUntilIdle();
        ASSERT_NE(panel.openDialog(), nullptr);
        panel.openDialog()->reject();
        loop.runUntilIdle();
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, std::nullopt);
    }
    std::optional<Answer> abandoned;
    {
        QtSavePanel panel;
        Platform::Async::startTask(loop, ask(panel, { "a.wav", FileContentType::wav() }, abandoned));
        loop.runUntilIdle();
    }
    loop.runUntilIdle();
    ASSERT_TRUE(abandoned) << "a panel gone with its dialog open answers as dismissed";
    EXPECT_EQ(*abandoned, std::nullopt);
}

TEST(QtSavePanel, addsTheExtensionOnlyWhenTheChosenNameLacksIt)
{
    EXPECT_EQ(QtSavePanel::withExtension("/tmp/a.wav", "wav"), std::filesystem::path("/tmp/a.wav"));
    EXPECT_EQ(QtSavePanel::withExtension("/tmp/a", "wav"), std::filesystem::path("/tmp/a.wav"));
    EXPECT_EQ(QtSavePanel::withExtension("/tmp/a.mp3", "wav"), std::filesystem::path("/tmp/a.mp3.wav"));
    EXPECT_EQ(QtSavePanel::withExtension("/tmp/a.wav.txt", "wav"), std::filesystem::path("/tmp/a.wav.txt.wav"));
}
