// DiarizationHelpers.cpp - clustering of speaker embeddings and the segment-list operations.
#include "SpeechVAD/Diarization/DiarizationHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

namespace SpeechVAD::DiarizationHelpers {

using AudioCommon::DiarizedSegment;

float cosineDistance(std::span<const float> a, std::span<const float> b)
{
    if (a.empty() || b.empty())
        return 2.0f;
    const std::size_t count = std::min(a.size(), b.size());
    float dot = 0, sumA = 0, sumB = 0;
    for (std::size_t i = 0; i < count; ++i) {
        dot += a[i] * b[i];
        sumA += a[i] * a[i];
        sumB += b[i] * b[i];
    }
    const float product = std::sqrt(sumA) * std::sqrt(sumB);
    if (!(product > 1e-10f))
        return 2.0f;
    return 1.0f - dot / product;
}

namespace {

    constexpr float clusterNoDistance = std::numeric_limits<float>::infinity();

    // Distances between active clusters (upper triangle, id order) and, per row, the first smallest entry,
    // so that finding the best pair costs one pass over the rows instead of over all pairs.
    class ClusterDistanceTable {
    public:
        ClusterDistanceTable(std::span<const ClusterItem> items, const std::vector<std::vector<float>>& centroids)
            : m_count(items.size())
            , m_distances(m_count * m_count, clusterNoDistance)
            , m_linked(m_count * m_count, 0)
            , m_active(m_count, 1)
            , m_rowBest(m_count, -1)
        {
            for (std::size_t i = 0; i < m_count; ++i)
                for (std::size_t j = i + 1; j < m_count; ++j) {
                    m_linked[i * m_count + j] = m_linked[j * m_count + i]
                        = items[i].windowIndex == items[j].windowIndex;
                    if (!m_linked[i * m_count + j])
                        m_distances[i * m_count + j] = cosineDistance(centroids[i], centroids[j]);
                }
            for (std::size_t i = 0; i < m_count; ++i)
                refreshRow(i);
        }

        // The first pair (i < j, in id order) with the smallest distance, or -1 when no pair is below the
        // largest finite float.
        std::pair<std::ptrdiff_t, std::ptrdiff_t> bestPair() const
        {
            float best = std::numeric_limits<float>::max();
            std::ptrdiff_t bestRow = -1;
            for (std::size_t i = 0; i < m_count; ++i) {
                if (!m_active[i] || m_rowBest[i] < 0)
                    continue;
                const float distance = m_distances[i * m_count + static_cast<std::size_t>(m_rowBest[i])];
                if (distance < best) {
                    best = distance;
                    bestRow = static_cast<std::ptrdiff_t>(i);
                }
            }
            if (bestRow < 0)
                return { -1, -1 };
            return { bestRow, m_rowBest[static_cast<std::size_t>(bestRow)] };
        }

        float distance(std::size_t i, std::size_t j) const { return m_distances[i * m_count + j]; }

        // Cluster b has joined a (a < b) and a's centroid is now `centroid`.
        void merge(std::size_t a, std::size_t b, const std::vector<std::vector<float>>& centroids)
        {
            m_active[b] = 0;
            for (std::size_t x = 0; x < m_count; ++x) {
                const bool linked = m_linked[a * m_count + x] || m_linked[b * m_count + x];
                m_linked[a * m_count + x] = m_linked[x * m_count + a] = linked;
            }
            for (std::size_t x = 0; x < m_count; ++x) {
                if (!m_active[x] || x == a)
                    continue;
                const std::size_t low = std::min(a, x), high = std::max(a, x);
                m_distances[low * m_count + high] = m_linked[low * m_count + high]
                    ? clusterNoDistance
                    : cosineDistance(centroids[low], centroids[high]);
            }
            refreshRow(a);
            for (std::size_t i = 0; i < a; ++i) {
                if (!m_active[i])
                    continue;
                const auto best = m_rowBest[i];
                if (best == static_cast<std::ptrdiff_t>(a) || best == static_cast<std::ptrdiff_t>(b)) {
                    refreshRow(i);
                    continue;
                }
                const float candidate = m_distances[i * m_count + a];
                if (!(candidate < std::numeric_limits<float>::max()))
                    continue;
                if (best < 0 || candidate < m_distances[i * m_count + static_cast<std::size_t>(best)]
                    || (candidate == m_distances[i * m_count + static_cast<std::size_t>(best)]
                        && static_cast<std::ptrdiff_t>(a) < best))
                    m_rowBest[i] = static_cast<std::ptrdiff_t>(a);
            }
            for (std::size_t i = a + 1; i < b; ++i)
                if (m_active[i] && m_rowBest[i] == static_cast<std::ptrdiff_t>(b))
                    refreshRow(i);
        }

    private:
        void refreshRow(std::size_t i)
        {
            float best = std::numeric_limits<float>::max();
            std::ptrdiff_t bestColumn = -1;
            for (std::size_t j = i + 1; j < m_count; ++j) {
                if (!m_active[j])
                    continue;
                const float distance = m_distances[i * m_count + j];
                if (distance < best) {
                    best = distance;
                    bestColumn = static_cast<std::ptrdiff_t>(j);
                }
            }
            m_rowBest[i] = bestColumn;
        }

        std::size_t m_count;
        std::vector<float> m_distances;
        std::vector<std::uint8_t> m_linked;
        std::vector<std::uint8_t> m_active;
        std::vector<std::ptrdiff_t> m_rowBest;
    };

} // namespace

ClusteringResult agglomerativeClustering(std::span<const ClusterItem> items, float threshold)
{
    if (items.empty())
        return {};
    if (items.size() == 1)
        return { { 0 }, { items[0].embedding } };

    const std::size_t count = items.size();
    const std::size_t dimension = items[0].embedding.size();
    std::vector<std::vector<float>> centroids;
    centroids.reserve(count);
    for (const auto& item : items)
        centroids.push_back(item.embedding);
    std::vector<std::vector<std::size_t>> members(count);
    std::vector<std::size_t> assignment(count);
    for (std::size_t i = 0; i < count; ++i) {
        members[i] = { i };
        assignment[i] = i;
    }

    ClusterDistanceTable table(items, centroids);
    for (;;) {
        const auto [first, second] = table.bestPair();
        if (first < 0)
            break;
        const auto a = static_cast<std::size_t>(first), b = static_cast<std::size_t>(second);
        if (!(table.distance(a, b) < threshold))
            break;
        const auto countA = static_cast<float>(members[a].size());
        const auto countB = static_cast<float>(members[b].size());
        std::vector<float> merged(dimension);
        for (std::size_t k = 0; k < dimension; ++k) {
            const float valueA = k < centroids[a].size() ? centroids[a][k] : 0.0f;
            const float valueB = k < centroids[b].size() ? centroids[b][k] : 0.0f;
            merged[k] = (valueA * countA + valueB * countB) / (countA + countB);
        }
        centroids[a] = std::move(merged);
        for (const auto item : members[b])
            assignment[item] = a;
        members[a].insert(members[a].end(), members[b].begin(), members[b].end());
        members[b].clear();
        table.merge(a, b, centroids);
    }

    std::vector<int> labelOfCluster(count, -1);
    ClusteringResult result;
    for (std::size_t id = 0; id < count; ++id)
        if (!members[id].empty()) {
            labelOfCluster[id] = static_cast<int>(result.centroids.size());
            result.centroids.push_back(centroids[id]);
        }
    result.labels.reserve(count);
    for (const auto cluster : assignment)
        result.labels.push_back(labelOfCluster[cluster]);
    return result;
}

std::vector<DiarizedSegment> remapSpeakerIds(std::span<const DiarizedSegment> segments)
{
    std::vector<int> ids;
    for (const auto& segment : segments)
        ids.push_back(segment.speakerId);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::vector<DiarizedSegment> result(segments.begin(), segments.end());
    for (auto& segment : result)
        segment.speakerId = static_cast<int>(std::lower_bound(ids.begin(), ids.end(), segment.speakerId) - ids.begin());
    return result;
}

std::vector<DiarizedSegment> mergeSegments(std::span<const DiarizedSegment> segments, float minGap)
{
    std::map<int, std::vector<DiarizedSegment>> bySpeaker;
    for (const auto& segment : segments)
        bySpeaker[segment.speakerId].push_back(segment);
    const auto byStart = [](const DiarizedSegment& x, const DiarizedSegment& y) { return x.startTime < y.startTime; };
    std::vector<DiarizedSegment> result;
    for (auto& [speaker, group] : bySpeaker) {
        std::stable_sort(group.begin(), group.end(), byStart);
        DiarizedSegment current = group.front();
        for (std::size_t i = 1; i < group.size(); ++i) {
            if (group[i].startTime - current.endTime < minGap) {
                current.endTime = group[i].endTime;
            } else {
                result.push_back(current);
                current = group[i];
            }
        }
        result.push_back(current);
    }
    std::stable_sort(result.begin(), result.end(), byStart);
    return result;
}

} // namespace SpeechVAD::DiarizationHelpers
