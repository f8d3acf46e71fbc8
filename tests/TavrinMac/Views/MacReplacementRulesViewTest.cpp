#include "TavrinMac/Views/MacReplacementRulesView.h"

#include "Platform/Foundation/MemoryPreferences.h"

#include <gtest/gtest.h>

using namespace TavrinMac;
using Platform::Foundation::MemoryPreferences;
using Platform::Foundation::Uuid;

namespace {

const Uuid firstId = *Uuid::parse("11111111-1111-4111-8111-111111111111");
const Uuid secondId = *Uuid::parse("22222222-2222-4222-8222-222222222222");

struct EditorRig {
    MemoryPreferences preferences;
    MacReplacementRulesView editor { preferences };

    EditorRig()
    {
        ReplacementRule::saveAll(preferences, { { firstId, "cafe", "Café" }, { secondId, "tavrin", "Tavrin" } });
        editor.appear();
    }

    bool submit(const std::string& spoken, const std::string& written)
    {
        editor.setFormSpoken(spoken);
        editor.setFormWritten(written);
        return editor.saveForm();
    }
    std::vector<ReplacementRule> stored() const { return ReplacementRule::loadAll(preferences); }
};

} // namespace

TEST(MacReplacementRulesView, addsTrimmedRulesAtTheEndAndStoresTheWholeList)
{
    EditorRig rig;
    rig.editor.beginAdd();
    EXPECT_TRUE(rig.editor.showForm());
    EXPECT_EQ(rig.editor.formTitle(), "Add Term");
    ASSERT_TRUE(rig.submit("  kubernetes \t", "\u00a0Kubernetes\n"));
    EXPECT_FALSE(rig.editor.showForm());
    ASSERT_EQ(rig.editor.rules().size(), 3u);
    EXPECT_EQ(rig.editor.rules()[2].spoken, "kubernetes");
    EXPECT_EQ(rig.editor.rules()[2].written, "Kubernetes");
    EXPECT_NE(rig.editor.rules()[2].id, firstId);
    EXPECT_EQ(rig.stored(), rig.editor.rules());

    // Two rules may write the same text; an accent makes a different term.
    rig.editor.beginAdd();
    EXPECT_TRUE(rig.submit("Café", "Café"));
    EXPECT_EQ(rig.stored().size(), 4u);
}

TEST(MacReplacementRulesView, refusesBlankSidesLineBreaksAndDuplicatesKeepingWhatWasTyped)
{
    const struct {
        const char* spoken;
        const char* written;
        std::string error;
    } cases[] = {
        { "", "x", MacReplacementRulesView::emptyFieldsError() },
        { "   ", "x", MacReplacementRulesView::emptyFieldsError() },
        { "term", " \n ", MacReplacementRulesView::emptyFieldsError() },
        { "two\r\nlines", "x", MacReplacementRulesView::emptyFieldsError() },
        { "term", "a\u2028b", MacReplacementRulesView::emptyFieldsError() },
        { "CAFE", "x", MacReplacementRulesView::duplicateError() },
        { " Tavrin ", "x", MacReplacementRulesView::duplicateError() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spoken);
        EditorRig rig;
        const auto before = rig.stored();
        rig.editor.beginAdd();
        EXPECT_FALSE(rig.submit(c.spoken, c.written));
        EXPECT_EQ(rig.editor.formError(), c.error);
        EXPECT_TRUE(rig.editor.showForm());
        EXPECT_EQ(rig.editor.formSpoken(), c.spoken);
        EXPECT_EQ(rig.editor.formWritten(), c.written);
        EXPECT_EQ(rig.stored(), before);
        EXPECT_EQ(rig.editor.rules(), before);
        // Opening the form again starts clean.
        rig.editor.beginAdd();
        EXPECT_FALSE(rig.editor.formError());
        EXPECT_EQ(rig.editor.formSpoken(), "");
    }
}

TEST(MacReplacementRulesView, editingKeepsTheIdAndPlaceAndMayKeepItsOwnTermButNotTakeAnother)
{
    EditorRig rig;
    rig.editor.beginEdit(0);
    EXPECT_EQ(rig.editor.formTitle(), "Edit Term");
    EXPECT_EQ(rig.editor.formSpoken(), "cafe");
    EXPECT_EQ(rig.editor.formWritten(), "Café");
    EXPECT_TRUE(rig.submit("Cafe", "Café!"));
    EXPECT_EQ(rig.stored(),
        (std::vector<ReplacementRule> { { firstId, "Cafe", "Café!" }, { secondId, "tavrin", "Tavrin" } }));

    rig.editor.beginEdit(1);
    EXPECT_FALSE(rig.submit("CAFE", "x"));
    EXPECT_EQ(rig.editor.formError(), MacReplacementRulesView::duplicateError());
    rig.editor.cancelForm();
    EXPECT_FALSE(rig.editor.showForm());
    EXPECT_EQ(rig.stored()[1], (ReplacementRule { secondId, "tavrin", "Tavrin" }));
}

TEST(MacReplacementRulesView, deletingRemovesAtOnceAndDropsStoredRulesThatCannotApply)
{
    MemoryPreferences preferences;
    ReplacementRule::saveAll(preferences,
        { { firstId, "cafe", "Café" }, { Uuid::random(), "broken\nrule", "x" }, { secondId, "tavrin", "Tavrin" } });
    MacReplacementRulesView editor(preferences);
    EXPECT_TRUE(editor.rules().empty()) << "loaded when it comes on screen";
    editor.appear();
    ASSERT_EQ(editor.rules().size(), 2u);
    editor.deleteRule(0);
    EXPECT_EQ(
        ReplacementRule::loadAll(preferences), (std::vector<ReplacementRule> { { secondId, "tavrin", "Tavrin" } }));
    // The unusable rule is gone from storage too, not just hidden.
    const auto data
        = preferences.data(ReplacementRule::preferenceKey).value_or(Platform::Foundation::PreferenceData {});
    EXPECT_EQ(std::string(data.begin(), data.end()).find("broken"), std::string::npos);
}
