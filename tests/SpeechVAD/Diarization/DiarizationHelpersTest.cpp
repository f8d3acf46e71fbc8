// DiarizationHelpersTest.cpp - clustering edge cases, the distance table against a full rescan per
// merge, speaker renumbering and gap merging.
#include "SpeechVAD/Diarization/DiarizationHelpers.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

using AudioCommon::DiarizedSegment;
using namespace SpeechVAD::DiarizationHelpers;

namespace {

// The clustering as a plain rescan of every active pair before each merge.
ClusteringResult clusterByPlainScan(const std::vector<ClusterItem>& items, float threshold)
{
    const std::size_t n = items.size();
    if (n == 0)
        return {};
    if (n == 1)
        return { { 0 }, { items[0].embedding } };
    std::vector<std::vector<float>> centroids;
    std::vector<std::vector<std::size_t>> members(n);
    std::vector<std::vector<int>> windows(n);
    std::vector<std::size_t> assignment(n);
    std::vector<bool> active(n, true);
    for (std::size_t i = 0; i < n; ++i) {
        centroids.push_back(items[i].embedding);
        members[i] = { i };
        windows[i] = { items[i].windowIndex };
        assignment[i] = i;
    }
    for (;;) {
        float best = std::numeric_limits<float>::max();
        std::ptrdiff_t bestA = -1, bestB = -1;
        for (std::size_t a = 0; a < n; ++a)
            for (std::size_t b = a + 1; b < n && active[a]; ++b) {
                if (!active[b])
                    continue;
                bool shared = false;
                for (int w : windows[a])
                    for (int v : windows[b])
                        shared = shared || w == v;
                if (shared)
                    continue;
                const float distance = cosineDistance(centroids[a], centroids[b]);
                if (distance < best) {
                    best = distance;
                    bestA = static_cast<std::ptrdiff_t>(a);
                    bestB = static_cast<std::ptrdiff_t>(b);
                }
            }
        if (bestA < 0 || !(best < threshold))
            break;
        const auto a = static_cast<std::size_t>(bestA), b = static_cast<std::size_t>(bestB);
        const auto na = static_cast<float>(members[a].size()), nb = static_cast<float>(members[b].size());
        for (std::size_t k = 0; k < centroids[a].size(); ++k)
            centroids[a][k] = (centroids[a][k] * na + centroids[b][k] * nb) / (na + nb);
        for (auto item : members[b])
            assignment[item] = a;
        members[a].insert(members[a].end(), members[b].begin(), members[b].end());
        windows[a].insert(windows[a].end(), windows[b].begin(), windows[b].end());
        active[b] = false;
    }
    ClusteringResult result;
    std::vector<int> label(n, -1);
    for (std::size_t id = 0; id < n; ++id)
        if (active[id]) {
            label[id] = static_cast<int>(result.centroids.size());
            result.centroids.push_back(centroids[id]);
        }
    for (auto cluster : assignment)
        result.labels.push_back(label[cluster]);
    return result;
}

struct ClusteringCase {
    std::string name;
    std::vector<ClusterItem> items;
    float threshold;
    std::vector<int> labels;
    std::vector<std::vector<float>> centroids;
};

} // namespace

TEST(DiarizationHelpers, clusteringHandlesTheEdgeCasesOfMergingOrder)
{
    // cos distance of (1, 0) and (0.6, 0.8) is 0.4.
    const std::vector<ClusteringCase> cases {
        { "no items", {}, 0.715f, {}, {} },
        { "one item", { { 0, 0, { 0.3f, 0.4f } } }, 0.715f, { 0 }, { { 0.3f, 0.4f } } },
        { "same window never merges", { { 0, 0, { 1, 0 } }, { 0, 1, { 1, 0 } } }, 0.715f, { 0, 1 },
            { { 1, 0 }, { 1, 0 } } },
        { "distance equal to the threshold does not merge", { { 0, 0, { 1, 0 } }, { 1, 0, { 0.6f, 0.8f } } },
            1.0f - 0.6f, { 0, 1 }, { { 1, 0 }, { 0.6f, 0.8f } } },
        { "just below the threshold merges", { { 0, 0, { 1, 0 } }, { 1, 0, { 0.6f, 0.8f } } }, 0.41f, { 0, 0 },
            { { 0.8f, 0.4f } } },
        { "nearest of three joins the first",
            { { 0, 0, { 1, 0, 0 } }, { 1, 0, { 0, 1, 0 } }, { 2, 0, { 0.9f, 0, 0.1f } } }, 0.5f, { 0, 1, 0 },
            { { 0.95f, 0, 0.05f }, { 0, 1, 0 } } },
        // (0, 1) and (1, 2) are both at distance 0: merging (0, 1) first leaves item 2 alone, because it
        // shares window 0 with item 0.
        { "ties go to the smaller first id", { { 0, 0, { 1, 0 } }, { 1, 0, { 1, 0 } }, { 0, 1, { 1, 0 } } }, 0.5f,
            { 0, 0, 1 }, { { 1, 0 }, { 1, 0 } } },
        { "a zero embedding stays alone", { { 0, 0, { 1, 0 } }, { 1, 0, { 0, 0 } }, { 2, 0, { 1, 0 } } }, 1.9f,
            { 0, 1, 0 }, { { 1, 0 }, { 0, 0 } } },
    };
    for (const auto& c : cases) {
        const auto result = agglomerativeClustering(c.items, c.threshold);
        EXPECT_EQ(result.labels, c.labels) << c.name;
        ASSERT_EQ(result.centroids.size(), c.centroids.size()) << c.name;
        for (std::size_t j = 0; j < c.centroids.size(); ++j) {
            ASSERT_EQ(result.centroids[j].size(), c.centroids[j].size()) << c.name;
            for (std::size_t k = 0; k < c.centroids[j].size(); ++k)
                EXPECT_NEAR(result.centroids[j][k], c.centroids[j][k], 1e-6) << c.name << " centroid " << j;
        }
    }
}

TEST(DiarizationHelpers, theDistanceTableGivesThePlainScansLabelsAndCentroidsOnRandomSets)
{
    std::mt19937 random(31);
    std::normal_distribution<float> normal;
    for (int round = 0; round < 8; ++round) {
        const int windows = 30 + 15 * round;
        const int speakers = 2 + round % 5;
        const int dimension = round % 2 ? 256 : 16;
        std::vector<std::vector<float>> voices(static_cast<std::size_t>(speakers), std::vector<float>(dimension));
        for (auto& voice : voices)
            for (auto& v : voice)
                v = normal(random);
        std::vector<ClusterItem> items;
        for (int w = 0; w < windows; ++w)
            for (int k = 0; k < 1 + (w + round) % 3; ++k) {
                ClusterItem item { w, k, voices[static_cast<std::size_t>((w * 7 + k) % speakers)] };
                for (auto& v : item.embedding)
                    v += 0.8f * normal(random);
                items.push_back(item);
            }
        // Duplicated items make exact distance ties.
        items.push_back({ windows, 0, items[3].embedding });
        items.push_back({ windows + 1, 0, items[3].embedding });
        for (float threshold : { 0.3f, 0.715f, 1.2f }) {
            const auto expected = clusterByPlainScan(items, threshold);
            const auto actual = agglomerativeClustering(items, threshold);
            ASSERT_EQ(actual.labels, expected.labels) << "round " << round << " threshold " << threshold;
            ASSERT_EQ(actual.centroids, expected.centroids) << "round " << round << " threshold " << threshold;
        }
    }
}

TEST(DiarizationHelpers, remapSpeakerIdsRanksTheDistinctIds)
{
    const std::vector<DiarizedSegment> segments { { 0, 1, 5 }, { 1, 2, 2 }, { 2, 3, 5 }, { 0.5f, 0.7f, 9 } };
    const auto remapped = remapSpeakerIds(segments);
    ASSERT_EQ(remapped.size(), 4u);
    EXPECT_EQ(remapped[0].speakerId, 1);
    EXPECT_EQ(remapped[1].speakerId, 0);
    EXPECT_EQ(remapped[2].speakerId, 1);
    EXPECT_EQ(remapped[3].speakerId, 2);
    EXPECT_EQ(remapped[3].startTime, 0.5f);
    EXPECT_TRUE(remapSpeakerIds({}).empty());
}

TEST(DiarizationHelpers, mergeSegmentsJoinsOneSpeakersShortGapsOnly)
{
    const std::vector<DiarizedSegment> segments {
        { 2.1f, 3.0f, 0 }, { 1.0f, 2.0f, 0 }, // gap 0.1: merged
        { 5.0f, 6.0f, 0 }, { 6.2f, 7.0f, 0 }, // gap 0.2: kept apart
        { 3.0f, 4.0f, 1 }, // touches speaker 0 but is another speaker
    };
    const auto merged = mergeSegments(segments, 0.15f);
    ASSERT_EQ(merged.size(), 4u);
    EXPECT_EQ(merged[0].startTime, 1.0f);
    EXPECT_EQ(merged[0].endTime, 3.0f);
    EXPECT_EQ(merged[1].speakerId, 1);
    EXPECT_EQ(merged[2].startTime, 5.0f);
    EXPECT_EQ(merged[2].endTime, 6.0f);
    EXPECT_EQ(merged[3].startTime, 6.2f);
    EXPECT_TRUE(mergeSegments({}, 0.15f).empty());
}
