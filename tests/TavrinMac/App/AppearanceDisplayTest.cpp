// The application's windows on a display of their own (this process on a private Xvfb), over the real
// pane factory and logic objects on fakes, as a person sees them: every text of every pane and of every
// step of the first-launch window reads on its background in light and in dark, and keeps reading when
// the appearance changes while it is shown; check boxes, radio buttons and scroll bars stand off what lies behind them;
// the fallback window's microphone menu follows the stored choice while it is open; the Models list keeps its scroll
// position when a card changes.
#include "PanesRig.h"
#include "TavrinMac/OnboardingQt/OnboardingTestRig.h"

#include "Support/Desktop/PaneTestRig.h"
#include "Support/Desktop/RenderedContrast.h"
#include "Support/Desktop/XvfbQtApplication.h"
#include "Support/LoopPump.h"
#include "TavrinMac/App/PaneHeader.h"
#include "TavrinMac/App/PopoverContentView.h"
#include "TavrinMac/Capture/MacAudioCaptureService.h"
#include "TavrinMac/ShellQt/WindowPalette.h"
#include "TavrinMac/ViewsQt/ModelCatalogPane.h"
#include "TavrinMac/ViewsQt/PreferencesPane.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include <functional>
#include <string>

using namespace Tavrin::Testing;

namespace {

// The test program's application, on its own Xvfb; made by the first test that asks.
bool displayReady()
{
    static XvfbQtApplication display("appearance-display-test");
    return display.ready();
}

bool displayPumpUntil(const std::function<bool()>& condition)
{
    return pumpUntil(
        condition, [] { QApplication::processEvents(QEventLoop::AllEvents, 20); }, std::chrono::seconds(5));
}

void settle()
{
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
}

std::string scheme(bool dark) { return dark ? "dark" : "light"; }

// Every visible label with text in `root` reads on what lies behind it, and that background is dark or
// light as the appearance is. Text needs 4.5:1; the anti-aliased strokes of the smallest fonts never
// reach their colour in full, so the darkest (or lightest) pixel is held to 4:1 (a colour that fails
// reads 3:1 or less).
void expectEveryLabelReads(QWidget& window, QWidget& root, bool dark)
{
    const QImage picture = window.grab().toImage();
    int checked = 0;
    for (QLabel* label : root.findChildren<QLabel*>()) {
        if (label->text().isEmpty() || !label->isVisibleTo(&window))
            continue;
        // What shows of it: a row scrolled out of its list shows nothing.
        const QRect shown = label->visibleRegion().boundingRect();
        if (shown.width() < 4 || shown.height() < 4)
            continue;
        const QRect area(label->mapTo(&window, shown.topLeft()), shown.size());
        const auto [background, ratio] = backgroundAndContrast(picture, area);
        EXPECT_GE(ratio, 4.0) << "\"" << label->text().toStdString() << "\" in " << scheme(dark);
        EXPECT_EQ(background.lightness() < 128, dark)
            << "\"" << label->text().toStdString() << "\" lies on " << background.name().toStdString();
        ++checked;
    }
    EXPECT_GT(checked, 0) << "no label shown";
}

// The indicator of a check box or radio button stands off the window's background by the 3:1 that
// boundaries of controls need.
double indicatorContrast(QWidget& window, const QImage& picture, QAbstractButton& button)
{
    QStyleOptionButton option;
    option.initFrom(&button);
    const bool radio = qobject_cast<QRadioButton*>(&button) != nullptr;
    const QRect indicator
        = button.style()
              ->subElementRect(radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, &button)
              .translated(button.mapTo(&window, QPoint(0, 0)));
    const QColor background = commonestColour(picture, QRect(button.mapTo(&window, QPoint(0, 0)), button.size()));
    return strongestContrast(picture, indicator, background);
}

// A scroll bar's thumb against its groove.
double thumbContrast(QScrollBar& bar)
{
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = bar.orientation();
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.singleStep = bar.singleStep();
    option.pageStep = bar.pageStep();
    option.subControls = QStyle::SC_All;
    const QRect thumb = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
    const QImage picture = bar.grab().toImage();
    const QColor groove = commonestColour(picture, picture.rect());
    return strongestContrast(picture, thumb, groove);
}

// Check boxes and radio buttons, off and on, and a scroll area taller than its window.
struct ControlsWindow {
    QWidget window;
    QCheckBox* off = new QCheckBox(QStringLiteral("Off"));
    QCheckBox* on = new QCheckBox(QStringLiteral("On"));
    QRadioButton* radioOff = new QRadioButton(QStringLiteral("Radio off"));
    QRadioButton* radioOn = new QRadioButton(QStringLiteral("Radio on"));
    QScrollArea* scroll = new QScrollArea;

    ControlsWindow()
    {
        auto* column = new QVBoxLayout(&window);
        on->setChecked(true);
        auto* group = new QWidget;
        auto* radios = new QVBoxLayout(group);
        radios->addWidget(radioOff);
        radios->addWidget(radioOn);
        radioOn->setChecked(true);
        for (QWidget* widget : std::initializer_list<QWidget*> { off, on, group })
            column->addWidget(widget);
        auto* tall = new QWidget;
        tall->setMinimumHeight(2000);
        scroll->setWidget(tall);
        scroll->setFixedHeight(160);
        column->addWidget(scroll);
        window.resize(320, 360);
        window.show();
        settle();
    }

    void expectStandOff(const std::string& when)
    {
        const QImage picture = window.grab().toImage();
        for (QAbstractButton* button : std::initializer_list<QAbstractButton*> { off, on, radioOff, radioOn })
            EXPECT_GE(indicatorContrast(window, picture, *button), 3.0) << button->text().toStdString() << ", " << when;
        ASSERT_TRUE(scroll->verticalScrollBar()->isVisible());
        EXPECT_GE(thumbContrast(*scroll->verticalScrollBar()), 3.0) << "scroll bar, " << when;
    }
};

} // namespace

TEST(AppearanceDisplay, everyPanesTextReadsOnItsBackgroundInLightAndInDark)
{
    ASSERT_TRUE(displayReady());
    for (const bool dark : { true, false }) {
        SCOPED_TRACE(scheme(dark));
        PanesRig p;
        p.rig.appearance.setDark(dark);
        WindowPalette palette(*p.rig.design);
        MainWindowView& window = p.openMain(MainPane::history);
        window.resize(MainWindowView::minimumWidth, MainWindowView::minimumHeight);
        window.show();
        for (const MainPane pane : { MainPane::history, MainPane::models, MainPane::language, MainPane::settings }) {
            SCOPED_TRACE(std::string(MainPanes::rawValue(pane)));
            window.selectPane(pane);
            settle();
            expectEveryLabelReads(window, *window.detail(), dark);
        }

        // The microphone menu opens in the appearance too, its items readable.
        QComboBox& menu = p.shownPane<PreferencesPane>(window)->microphoneMenu();
        menu.showPopup();
        settle();
        QWidget* popup = menu.view()->window();
        ASSERT_TRUE(popup && popup->isVisible());
        const QImage picture = popup->grab().toImage();
        const auto [background, itemContrast] = backgroundAndContrast(picture, picture.rect());
        EXPECT_EQ(background.lightness() < 128, dark);
        EXPECT_GE(itemContrast, 4.5);
        menu.hidePopup();
        window.close();
    }
}

TEST(AppearanceDisplay, aShownPaneFollowsAChangeOfAppearanceAtOnce)
{
    ASSERT_TRUE(displayReady());
    PanesRig p;
    WindowPalette palette(*p.rig.design);
    p.save("Buy bread on the way home.");
    MainWindowView& window = p.openMain(MainPane::settings);
    window.resize(MainWindowView::minimumWidth, MainWindowView::minimumHeight);
    window.show();
    settle();
    for (const MainPane pane : { MainPane::settings, MainPane::history, MainPane::models }) {
        SCOPED_TRACE(std::string(MainPanes::rawValue(pane)));
        window.selectPane(pane);
        settle();
        // Each change while the pane stays: no switch of panes in between.
        for (const bool dark : { true, false, true, false }) {
            p.rig.appearance.setDark(dark);
            settle();
            expectEveryLabelReads(window, *window.detail(), dark);
            if (auto* preferences = p.shownPane<PreferencesPane>(window)) {
                const QImage picture = window.grab().toImage();
                EXPECT_GE(indicatorContrast(window, picture, preferences->toneSwitch()), 3.0) << scheme(dark);
            }
        }
    }
    window.close();
}

TEST(AppearanceDisplay, everyOnboardingStepReadsInLightAndInDarkAndAcrossAChange)
{
    ASSERT_TRUE(displayReady());
    for (const bool dark : { true, false }) {
        SCOPED_TRACE(scheme(dark));
        OnboardingRig rig;
        rig.appearance.setDark(dark);
        rig.accessibility.setReduceMotion(true);
        WindowPalette palette(rig.design);
        rig.audio.setDevices({ Tavrin::Testing::testMicrophone(1, "usb-mic", "USB Microphone"),
            Tavrin::Testing::testMicrophone(2, "builtin", "Built-in Audio Analog Stereo") });
        TavrinMac::MacOnboardingWindow& window = rig.make();
        for (const TavrinMac::MacOnboardingView::Step step : TavrinMac::MacOnboardingView::allSteps) {
            while (window.flow().currentStep() != step)
                rig.advance();
            // The live test lets the flow on once a dictation landed.
            if (step == TavrinMac::MacOnboardingView::Step::liveTest) {
                rig.clipboard = "Speaking is faster than typing.";
                rig.dictationMoves(TavrinMac::RecordingState::done("Speaking is faster than typing."));
            }
            settle();
            SCOPED_TRACE(TavrinMac::MacOnboardingView::rawValue(step));
            expectEveryLabelReads(window, window, dark);
            // And on the same step once the desktop changed its appearance, and back.
            rig.appearance.setDark(!dark);
            settle();
            expectEveryLabelReads(window, window, !dark);
            rig.appearance.setDark(dark);
            settle();
        }
    }
}

TEST(AppearanceDisplay, checkBoxesRadioButtonsAndScrollBarsStandOffTheirBackgroundInLightAndInDark)
{
    ASSERT_TRUE(displayReady());
    DesignRig rig;
    WindowPalette palette(rig.design);
    ControlsWindow controls;
    controls.expectStandOff("light");
    rig.appearance.setDark(true);
    settle();
    controls.expectStandOff("after the change to dark");

    // Made in dark, then back to light.
    ControlsWindow madeDark;
    madeDark.expectStandOff("made in dark");
    rig.appearance.setDark(false);
    settle();
    madeDark.expectStandOff("after the change to light");
}

TEST(AppearanceDisplay, theFallbackWindowsMicrophoneMenuFollowsTheChoiceMadeElsewhere)
{
    ASSERT_TRUE(displayReady());
    AppViewRig rig;
    rig.d.backend.setDevices(
        { Platform::Audio::AudioInputDevice { 1, "Built-in", "alsa_input.builtin", 48000, 2, true, false },
            Platform::Audio::AudioInputDevice { 2, "USB Headset", "alsa_input.usb", 48000, 1, false, false } });
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new PopoverContentView(rig.popoverEnvironment(), &window);
    layout->addWidget(view);
    window.show();
    settle();
    QComboBox* menu = view->microphoneMenu();
    ASSERT_EQ(menu->currentText().toStdString(), "System Default");

    // The onboarding's microphone step and the settings pane store the choice; the window stays open.
    MacAudioCaptureService::saveSelectedDeviceUID(rig.d.preferences, "alsa_input.usb");
    settle();
    EXPECT_EQ(menu->currentText().toStdString(), "USB Headset");
    MacAudioCaptureService::saveSelectedDeviceUID(rig.d.preferences, "alsa_input.builtin");
    settle();
    EXPECT_EQ(menu->currentText().toStdString(), "Built-in");
    MacAudioCaptureService::saveSelectedDeviceUID(rig.d.preferences, MacAudioCaptureService::defaultDeviceUID);
    settle();
    EXPECT_EQ(menu->currentText().toStdString(), "System Default");

    // A device that came after the menu was filled is listed when it is chosen.
    rig.d.backend.setDevices(
        { Platform::Audio::AudioInputDevice { 1, "Built-in", "alsa_input.builtin", 48000, 2, true, false },
            Platform::Audio::AudioInputDevice { 2, "USB Headset", "alsa_input.usb", 48000, 1, false, false },
            Platform::Audio::AudioInputDevice { 3, "Desk Microphone", "alsa_input.desk", 48000, 1, false, false } });
    MacAudioCaptureService::saveSelectedDeviceUID(rig.d.preferences, "alsa_input.desk");
    settle();
    EXPECT_EQ(menu->currentText().toStdString(), "Desk Microphone");
    EXPECT_EQ(rig.d.preferences.string(MacAudioCaptureService::selectedAudioInputUIDKey),
        std::optional<std::string>("alsa_input.desk"));

    // The menu's own choice still stores it.
    menu->setCurrentIndex(1);
    emit menu->activated(1);
    EXPECT_EQ(rig.d.preferences.string(MacAudioCaptureService::selectedAudioInputUIDKey),
        std::optional<std::string>("alsa_input.builtin"));
    EXPECT_EQ(menu->currentText().toStdString(), "Built-in");
}

TEST(AppearanceDisplay, theModelsListKeepsItsScrollPositionWhenACardChanges)
{
    ASSERT_TRUE(displayReady());
    PanesRig p;
    WindowPalette palette(*p.rig.design);
    MainWindowView& window = p.openMain(MainPane::models);
    window.resize(MainWindowView::minimumWidth, MainWindowView::minimumHeight);
    window.show();
    settle();
    auto* models = p.shownPane<ModelCatalogPane>(window);
    ASSERT_TRUE(models);
    QScrollBar* bar = models->findChild<QScrollArea*>()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the cards are taller than the window";
    window.activateWindow();
    ASSERT_TRUE(displayPumpUntil([&] { return window.isActiveWindow(); }));
    for (const int position : { 0, bar->maximum() / 2, bar->maximum() }) {
        bar->setValue(position);
        settle();
        // The button the person clicked (the first card's) has the focus, and goes with its card.
        QList<QPushButton*> buttons = models->findChildren<QPushButton*>();
        ASSERT_FALSE(buttons.isEmpty());
        buttons.front()->setFocus(Qt::MouseFocusReason);
        bar->setValue(position);
        settle();
        ASSERT_EQ(bar->value(), position);
        // The catalogue tells of a change (a download's progress, an install): the cards are made again.
        emit p.rig.engineChanges->changed(0);
        settle();
        EXPECT_EQ(bar->value(), position);
        EXPECT_TRUE(models->isAncestorOf(QApplication::focusWidget())) << "the focus stays in the list";
        p.rig.appearance.setDark(!p.rig.design->isDark());
        settle();
        EXPECT_EQ(bar->value(), position) << "after a change of appearance";
    }
    window.close();
}
