// CatalogPanesTest.cpp - the model catalogue and language panes over the real engine manager, the chip
// flow layout and the progress track.
#include "TavrinMac/ViewsQt/ModelCatalogPane.h"

#include "Support/Desktop/PaneTestRig.h"
#include "TavrinMac/Design/DesignTokenAliases.h"
#include "TavrinMac/ShellQt/ChangeRelay.h"
#include "Support/CatalogTestSupport.h"
#include "TavrinMac/Views/ModelCatalogView.h"
#include "TavrinMac/ViewsQt/ChipFlowLayout.h"
#include "TavrinMac/ViewsQt/LanguagePane.h"
#include "TavrinMac/ViewsQt/TrackProgressStyle.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>

using namespace TavrinMac;
using namespace Tavrin::Testing;

namespace {

constexpr EngineID V = EngineID::ventriq;
constexpr EngineID P = EngineID::parakeetTDT;

// Joins the design and the engine catalogue that a pane needs. A test calls startWithRelay()
// before it builds a pane, because `relay` is null until then and `rig.manager` is handed to the
// view.
struct CatalogPaneRig : DesignRig, CatalogRig {
    QObject relayOwner;
    ChangeRelay* relay = nullptr;

    // Values that the start should see, such as systemSpeech or a stored locale, are set before
    // this call.
    EngineManager& startWithRelay()
    {
        EngineManager& manager = start();
        relay = ChangeRelay::follow(manager, &relayOwner);
        return manager;
    }
    // The destructor body runs before members and bases are destroyed, so events still queued are
    // handled while the relay, the manager and the design exist.
    ~CatalogPaneRig() { processPendingEvents(); }
};

// Searches the whole tree below the card by type and object name. Null means that either the card
// or the part is missing, which matters to checks that expect null.
template <typename T> T* part(QWidget* card, const char* name)
{
    return card ? card->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

} // namespace

TEST(ModelCatalogPane, cardsShowTheActiveUninstalledEngineTheDownloadProgressAndTheInstalledControls)
{
    CatalogPaneRig rig;
    rig.systemSpeech = false;
    rig.startWithRelay();
    ModelCatalogPane pane(
        ModelCatalogView::create(rig.loop, rig.manager, Platform::Locale::Locale("en_US")), rig.relay, rig.design);
    EXPECT_TRUE(pane.showsEmptyState());
    QWidget* parakeet = pane.card(P);
    ASSERT_NE(parakeet, nullptr);
    EXPECT_NE(part<QLabel>(parakeet, "active"), nullptr) << "active though not installed: the pill";
    EXPECT_EQ(part<QLabel>(parakeet, "check"), nullptr);
    // The border width marks the active engine: 2px on its card, 1px on the other, whether or not
    // the engine is installed.
    EXPECT_TRUE(parakeet->styleSheet().contains("border: 2px")) << parakeet->styleSheet().toStdString();
    EXPECT_TRUE(pane.card(V)->styleSheet().contains("border: 1px"));

    // The gate holds the fake download open so that the progress state can be looked at. The fake
    // gets a copy, and completing the local one further down releases it, so both copies share one
    // state.
    Platform::Async::OneShot<bool> gate;
    rig.models->parakeet.gate = gate;
    part<QPushButton>(parakeet, "download")->click();
    // First the engine work runs, then Qt delivers what that work queued for the widgets. The
    // other way round, the pane could still show the old state.
    rig.settleAll();
    processPendingEvents();
    // The card is asked for again instead of going through `parakeet`, so the check does not rely
    // on the old widget having outlived the state change.
    QProgressBar* bar = part<QProgressBar>(pane.card(P), "progress");
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isTextVisible());
    EXPECT_NE(part<QLabel>(pane.card(P), "progressText"), nullptr);
    EXPECT_EQ(part<QPushButton>(pane.card(P), "download"), nullptr);

    // With the gate open the download ends, and the card swaps the bar for the check and the
    // delete button.
    gate.complete(true);
    rig.settleAll();
    processPendingEvents();
    EXPECT_FALSE(pane.showsEmptyState());
    EXPECT_NE(part<QLabel>(pane.card(P), "check"), nullptr);
    EXPECT_EQ(part<QProgressBar>(pane.card(P), "progress"), nullptr);
    EXPECT_NE(part<QPushButton>(pane.card(P), "delete"), nullptr);
}

// The colour a picture is drawn in: its commonest opaque pixel.
QColor inkOf(const QPixmap& pixmap)
{
    // Counts just the pixels with full alpha, so the half-transparent edges left by smoothing
    // cannot win over the colour of the strokes.
    const QImage image = pixmap.toImage();
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                ++counts[image.pixel(x, y)];
    // A picture without an opaque pixel yields an invalid QColor, which equals no design colour,
    // so a comparison with one fails.
    if (counts.empty())
        return {};
    return QColor(
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first);
}

TEST(ModelCatalogPane, cardsCarryTheEngineSymbolTheTrashButtonTheGreenCheckAndOutlinedBadges)
{
    using namespace DesignTokenAliases;
    CatalogPaneRig rig;
    rig.systemSpeech = false;
    rig.startWithRelay();
    rig.manager->setSelectedLocaleIdentifier("hi_IN");
    ModelCatalogPane pane(
        ModelCatalogView::create(rig.loop, rig.manager, Platform::Locale::Locale("en_US")), rig.relay, rig.design);
    // Hindi: the multilingual engine, installed, is the active one; Parakeet does not support it.
    pane.card(V)->findChild<QPushButton*>(QStringLiteral("download"))->click();
    // No gate is set here, so settling takes the download to its end.
    rig.settleAll();
    processPendingEvents();
    // The card checks below hold only for an installed and active engine, so the test stops here
    // if the set-up did not lead to that.
    ASSERT_TRUE(rig.manager->installedEngines().contains(V));
    ASSERT_EQ(rig.manager->activeEngineID(), V);

    for (EngineID engine : { V, P }) {
        QLabel* symbol = part<QLabel>(pane.card(engine), "symbol");
        ASSERT_NE(symbol, nullptr);
        EXPECT_FALSE(symbol->pixmap().isNull());
        EXPECT_EQ(symbol->width(), 28);
    }
    // QImage compares pixel by pixel, which QPixmap does not offer.
    EXPECT_NE(part<QLabel>(pane.card(V), "symbol")->pixmap().toImage(),
        part<QLabel>(pane.card(P), "symbol")->pixmap().toImage())
        << "each engine its own symbol";

    QLabel* check = part<QLabel>(pane.card(V), "check");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(inkOf(check->pixmap()), rig.design.color(successText));
    QPushButton* trash = part<QPushButton>(pane.card(V), "delete");
    ASSERT_NE(trash, nullptr);
    // The button shows an icon without text, so its accessible name is what tells a screen reader
    // what it does.
    EXPECT_TRUE(trash->text().isEmpty());
    EXPECT_FALSE(trash->icon().isNull());
    EXPECT_EQ(trash->accessibleName(), "Delete model");
    EXPECT_EQ(trash->size(), QSize(24, 24));
    // The icon is rendered at the button's own size and its main colour read back, which shows
    // that the picture itself is tinted.
    EXPECT_EQ(inkOf(trash->icon().pixmap(24, 24)), rig.design.color(errorText));

    QLabel* unsupported = part<QLabel>(pane.card(P), "unsupported");
    ASSERT_NE(unsupported, nullptr);
    EXPECT_TRUE(unsupported->text().startsWith("Doesn't support"));
    // QLabel paints plain text in the palette's WindowText colour, so that role is the one to
    // compare.
    EXPECT_EQ(unsupported->palette().color(QPalette::WindowText), rig.design.color(inkTertiary));

    QWidget* badges = part<QWidget>(pane.card(P), "badges");
    ASSERT_NE(badges, nullptr);
    const QList<QLabel*> pills = badges->findChildren<QLabel*>();
    // Without this, an empty list would skip the loop and the test would pass with nothing
    // checked.
    ASSERT_FALSE(pills.isEmpty());
    for (QLabel* pill : pills) {
        SCOPED_TRACE(pill->text().toStdString());
        EXPECT_FALSE(pill->wordWrap()) << "a badge stays on one line";
        EXPECT_TRUE(pill->styleSheet().contains("border: 1px solid")) << "outlined";
    }
}

TEST(ModelCatalogPane, aFailureBelowTheFoldIsScrolledIntoView)
{
    CatalogPaneRig rig;
    rig.systemSpeech = false;
    rig.startWithRelay();
    ModelCatalogPane pane(
        ModelCatalogView::create(rig.loop, rig.manager, Platform::Locale::Locale("en_US")), rig.relay, rig.design);
    // A window 160 pixels high leaves too little room for the cards, so the error has to be
    // scrolled to. The pane is shown first because positions mean little before the layout has
    // run.
    pane.resize(560, 160);
    pane.show();
    processPendingEvents();
    rig.models->parakeet.failure = std::make_exception_ptr(std::runtime_error("network is unreachable"));
    part<QPushButton>(pane.card(P), "download")->click();
    rig.settleAll();
    processPendingEvents();
    // Work that the first pass puts off to a later turn, as scrolling after a layout may be, gets
    // done here before the position is read.
    processPendingEvents();
    QLabel* error = part<QLabel>(pane.card(P), "error");
    ASSERT_NE(error, nullptr);
    auto* scroll = pane.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The label's rectangle is moved into viewport coordinates, and the whole of it must fit. A
    // label 40 high at y 130 would end at 170 and fail in a viewport of 160.
    const QRect shown(error->mapTo(scroll->viewport(), QPoint(0, 0)), error->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown))
        << shown.y() << "+" << shown.height() << " in " << scroll->viewport()->height();
}

TEST(ModelCatalogPane, aFailedDownloadShowsTheErrorAndTryAgainClearsItAtOnce)
{
    CatalogPaneRig rig;
    rig.systemSpeech = false;
    rig.startWithRelay();
    ModelCatalogPane pane(
        ModelCatalogView::create(rig.loop, rig.manager, Platform::Locale::Locale("en_US")), rig.relay, rig.design);
    rig.models->parakeet.failure = std::make_exception_ptr(std::runtime_error("network is unreachable"));
    part<QPushButton>(pane.card(P), "download")->click();
    rig.settleAll();
    processPendingEvents();
    ASSERT_NE(part<QLabel>(pane.card(P), "error"), nullptr);
    QPushButton* again = part<QPushButton>(pane.card(P), "tryAgain");
    ASSERT_NE(again, nullptr);

    // The retry must not fail again, so the stored exception goes first. A new gate then keeps the
    // second download from ending early.
    rig.models->parakeet.failure = nullptr;
    Platform::Async::OneShot<bool> gate;
    rig.models->parakeet.gate = gate;
    again->click();
    // settleAll() is left out on purpose of the check: the engine work has not been run yet, so
    // the error can have gone only through the click itself.
    processPendingEvents();
    EXPECT_EQ(part<QLabel>(pane.card(P), "error"), nullptr) << "cleared before the work starts";
    // Lets the second download finish, so that it is not left waiting when the rig is torn down.
    gate.complete(true);
    rig.settleAll();
}

TEST(ModelCatalogPane, aPaneClosedMidDownloadIsNotWrittenTo)
{
    CatalogPaneRig rig;
    rig.systemSpeech = false;
    rig.startWithRelay();
    Platform::Async::OneShot<bool> gate;
    rig.models->parakeet.gate = gate;
    {
        // The inner scope destroys the pane while the download still waits at the gate.
        ModelCatalogPane pane(
            ModelCatalogView::create(rig.loop, rig.manager, Platform::Locale::Locale("en_US")), rig.relay, rig.design);
        part<QPushButton>(pane.card(P), "download")->click();
        rig.settleAll();
        processPendingEvents();
    }
    rig.models->parakeet.failure = std::make_exception_ptr(std::runtime_error("checksum mismatch"));
    // The download goes on after the pane has gone. A callback that still held the pane would now
    // write to freed memory.
    gate.complete(true);
    rig.settleAll();
    processPendingEvents();
    // The manager itself drops the engine from its downloading set; no pane is needed for that.
    EXPECT_FALSE(rig.manager->downloadingEngines().contains(P));
}

TEST(LanguagePane, checksTheStoredLanguagesRowDividesAllButTheLastAndChoosesOnClick)
{
    CatalogPaneRig rig;
    rig.systemSpeech = false;
    // Stored before the start and more precise than the rows, which carry bare language codes:
    // "en_GB" has to check the row "en".
    rig.preferences.setString("selectedLocaleIdentifier", "en_GB");
    EngineManager& manager = rig.startWithRelay();
    LanguagePane pane(manager, rig.relay, rig.design);
    EXPECT_EQ(pane.headerText(), "Languages supported by Parakeet");
    const QList<QPushButton*> rows = pane.rowButtons();
    ASSERT_EQ(rows.size(), 25);
    // Dividers stand between rows, so 25 rows have 24.
    EXPECT_EQ(pane.dividerCount(), 24);
    QPushButton* english = nullptr;
    QPushButton* german = nullptr;
    for (QPushButton* row : rows) {
        // The language code sits in the accessible description, while the accessible name holds
        // the language's own name for itself. Rows are therefore found by code.
        if (row->accessibleDescription() == "en")
            english = row;
        if (row->accessibleDescription() == "de")
            german = row;
        // Compared on each row, so a second checked row fails just as a missing one does.
        EXPECT_EQ(row->isChecked(), row->accessibleDescription() == "en") << row->accessibleDescription().toStdString();
    }
    ASSERT_TRUE(english && german);
    EXPECT_EQ(german->accessibleName(), "Deutsch");

    english->click();
    processPendingEvents();
    EXPECT_EQ(manager.selectedLocaleIdentifier(), "en_GB") << "the more precise stored language stays";
    // A click rebuilds the rows: find German again.
    for (QPushButton* row : pane.rowButtons())
        if (row->accessibleDescription() == "de")
            german = row;
    german->click();
    processPendingEvents();
    EXPECT_EQ(manager.selectedLocaleIdentifier(), "de");
    // The loop alone would pass if no row were checked; the count rules that out.
    int checked = 0;
    for (QPushButton* row : pane.rowButtons())
        if (row->isChecked()) {
            ++checked;
            EXPECT_EQ(row->accessibleDescription(), "de");
        }
    EXPECT_EQ(checked, 1);
}

TEST(LanguagePane, showsTheEmptyStateWhileTheEngineListsNoLanguages)
{
    // systemSpeech and the stored locale keep the rig's defaults here. After such a start the
    // engine in use lists no languages, and the pane has no rows to build.
    CatalogPaneRig rig;
    EngineManager& manager = rig.startWithRelay();
    LanguagePane pane(manager, rig.relay, rig.design);
    EXPECT_TRUE(pane.showsEmptyState());
    EXPECT_TRUE(pane.rowButtons().isEmpty());
}

TEST(ChipFlowLayout, breaksChipsIntoRowsThatFitAndReportsTheHeightForAWidth)
{
    // Qt needs its application object before the first widget is made.
    PaneApplication application;
    QWidget container;
    auto* flow = new ChipFlowLayout(10, &container);
    QList<QWidget*> chips;
    for (int width : { 40, 40, 40 }) {
        auto* chip = new QWidget;
        chip->setFixedSize(width, 20);
        // Adding a chip to the container's layout makes it a child of the container, which deletes
        // it at the end of the test.
        flow->addWidget(chip);
        chips.push_back(chip);
    }
    // Three chips of 40 and two gaps of 10 make 140.
    EXPECT_EQ(flow->heightForWidth(140), 20) << "a row exactly as wide still fits";
    // Two chips and a gap take 90. The third would need 140, so it wraps, and two rows of 20 with
    // a gap of 10 make 50. The spacing thus counts in both directions.
    EXPECT_EQ(flow->heightForWidth(100), 50);
    EXPECT_EQ(flow->sizeHint(), QSize(140, 20));
    flow->setGeometry(QRect(0, 0, 100, 50));
    EXPECT_EQ(chips[0]->geometry(), QRect(0, 0, 40, 20));
    EXPECT_EQ(chips[1]->geometry(), QRect(50, 0, 40, 20));
    // The second row starts at y 30: the 20 of the first row plus the gap.
    EXPECT_EQ(chips[2]->geometry(), QRect(0, 30, 40, 20));
}

TEST(TrackProgressStyle, fillsTheDoneFractionOfTheTrackAndNothingWithoutARange)
{
    // The fill is rounded down: 200 * 999 / 1000 is 199.8 and gives 199, so the bar looks full
    // only once the work is done. Values outside the range are clamped to its ends, and an empty
    // range fills nothing, where dividing by its length would mean dividing by zero.
    const struct {
        int width, minimum, maximum, value, filled;
    } cases[] = {
        { 200, 0, 1000, 500, 100 },
        { 200, 0, 1000, 999, 199 },
        { 200, 0, 1000, 1500, 200 },
        { 200, 0, 1000, -3, 0 },
        { 200, 0, 0, 0, 0 },
        { 0, 0, 1000, 500, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrackProgressStyle::filledWidth(c.width, c.minimum, c.maximum, c.value), c.filled)
            << c.width << " " << c.value << "/" << c.maximum;
}

// On a card, whose style sheet makes Qt draw the bar's groove and contents one by one, as on its own.
TEST(TrackProgressStyle, drawsTheTrackAndItsDonePartAlsoUnderAStyleSheet)
{
    using namespace DesignTokenAliases;
    DesignRig rig;
    // setStyle() does not take ownership, so the style is declared outside the loop and outlives
    // the bars that use it.
    TrackProgressStyle style(rig.design);
    for (const bool styled : { false, true }) {
        SCOPED_TRACE(styled ? "under a style sheet" : "plain");
        QFrame card;
        if (styled)
            card.setStyleSheet(QStringLiteral("QFrame { background: white; }"));
        auto* bar = new QProgressBar(&card);
        bar->setStyle(&style);
        bar->setTextVisible(false);
        bar->setRange(0, 1000);
        bar->setValue(500);
        bar->setGeometry(0, 0, 80, 8);
        // grab() renders the widget without showing it on a screen.
        const QImage image = bar->grab().toImage();
        const int middle = image.height() / 2;
        // Half of 80 pixels is done, so the colours meet at x 40. The probes at 10 and 70 keep
        // clear of that border and of the ends.
        EXPECT_EQ(image.pixelColor(10, middle).rgb(), rig.design.color(ink).rgb());
        EXPECT_EQ(image.pixelColor(70, middle).rgb(), rig.design.color(hairline).rgb());
    }
}
