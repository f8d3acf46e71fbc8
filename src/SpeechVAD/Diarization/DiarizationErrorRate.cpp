// DiarizationErrorRate.cpp - scoring by a sweep over segment and collar boundaries in frame units: the
// speaker sets are constant between two boundaries, so each stretch counts as its length in frames.
#include "SpeechVAD/Diarization/DiarizationErrorRate.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

namespace SpeechVAD {

using AudioCommon::DiarizedSegment;

namespace {

    // Far beyond any recording, and safe to add and subtract a collar to.
    constexpr int64_t derFrameLimit = int64_t { 1 } << 60;

    bool derUsable(const DiarizedSegment& s)
    {
        return std::isfinite(s.startTime) && std::isfinite(s.endTime) && s.startTime >= 0 && s.endTime >= s.startTime;
    }

    std::vector<DiarizedSegment> derUsableOnly(std::span<const DiarizedSegment> segments)
    {
        std::vector<DiarizedSegment> kept;
        kept.reserve(segments.size());
        for (const auto& s : segments)
            if (derUsable(s))
                kept.push_back(s);
        return kept;
    }

    // trunc(t / r) with the division in float, as a frame index of at most `limit`.
    int64_t derFrame(float t, float r, int64_t limit)
    {
        const double q = static_cast<double>(t / r);
        if (!(q < static_cast<double>(limit)))
            return limit;
        return std::max<int64_t>(0, static_cast<int64_t>(q));
    }

    struct DerEvent {
        int64_t frame;
        int kind; // 0 reference, 1 hypothesis, 2 collar
        int speaker;
        int delta;
    };

    struct DerActive {
        int ref = 0;
        int hyp = 0;
    };

    // The scored stretches: calls visit(frames, active speakers, |R|, |H|, |R ∩ H|) for every stretch of
    // constant speaker sets outside the collar.
    class DerSweep {
    public:
        DerSweep(std::span<const DiarizedSegment> reference, std::span<const DiarizedSegment> hypothesis, float collar,
            float r)
        {
            float maxEnd = 0;
            for (const auto& s : reference)
                maxEnd = std::max(maxEnd, s.endTime);
            for (const auto& s : hypothesis)
                maxEnd = std::max(maxEnd, s.endTime);
            const double n = static_cast<double>(std::ceil(maxEnd / r));
            m_frames = n >= static_cast<double>(derFrameLimit) ? derFrameLimit : static_cast<int64_t>(n > 0 ? n : 0);
            if (m_frames <= 0)
                return;
            m_events.reserve(2 * (reference.size() + hypothesis.size()) + (collar > 0 ? 4 * reference.size() : 0));
            addSegments(reference, 0, r);
            addSegments(hypothesis, 1, r);
            if (collar > 0) {
                const int64_t c = derFrame(collar, r, m_frames);
                for (const auto& s : reference)
                    for (const float t : { s.startTime, s.endTime }) {
                        const int64_t b = derFrame(t, r, m_frames);
                        const int64_t from = std::max<int64_t>(b - c, 0), to = std::min(b + c, m_frames);
                        if (from < to) {
                            m_events.push_back({ from, 2, 0, 1 });
                            m_events.push_back({ to, 2, 0, -1 });
                        }
                    }
            }
            std::sort(m_events.begin(), m_events.end(), [](const auto& a, const auto& b) { return a.frame < b.frame; });
        }

        int64_t frames() const { return m_frames; }

        template <typename Visit> void run(Visit&& visit) const
        {
            std::map<int, DerActive> active;
            int refCount = 0, hypCount = 0, joint = 0, collarDepth = 0;
            int64_t at = 0;
            for (size_t i = 0; i < m_events.size();) {
                const int64_t frame = m_events[i].frame;
                if (frame > at && collarDepth == 0 && (refCount > 0 || hypCount > 0))
                    visit(frame - at, active, refCount, hypCount, joint);
                at = frame;
                for (; i < m_events.size() && m_events[i].frame == frame; ++i) {
                    const DerEvent& e = m_events[i];
                    if (e.kind == 2) {
                        collarDepth += e.delta;
                        continue;
                    }
                    DerActive& a = active[e.speaker];
                    const bool wasRef = a.ref > 0, wasHyp = a.hyp > 0;
                    (e.kind == 0 ? a.ref : a.hyp) += e.delta;
                    const bool isRef = a.ref > 0, isHyp = a.hyp > 0;
                    refCount += int(isRef) - int(wasRef);
                    hypCount += int(isHyp) - int(wasHyp);
                    joint += int(isRef && isHyp) - int(wasRef && wasHyp);
                    if (a.ref == 0 && a.hyp == 0)
                        active.erase(e.speaker);
                }
            }
        }

    private:
        void addSegments(std::span<const DiarizedSegment> segments, int kind, float r)
        {
            for (const auto& s : segments) {
                const int64_t from = derFrame(s.startTime, r, m_frames), to = derFrame(s.endTime, r, m_frames);
                if (from < to) {
                    m_events.push_back({ from, kind, s.speakerId, 1 });
                    m_events.push_back({ to, kind, s.speakerId, -1 });
                }
            }
        }

        int64_t m_frames = 0;
        std::vector<DerEvent> m_events;
    };

    DERResult derScore(
        std::span<const DiarizedSegment> reference, std::span<const DiarizedSegment> hypothesis, float collar, float r)
    {
        if (reference.empty()) {
            DERResult result;
            for (const auto& s : hypothesis)
                result.falseAlarm += s.endTime - s.startTime;
            return result;
        }
        const DerSweep sweep(reference, hypothesis, collar, r);
        int64_t total = 0, falseAlarm = 0, missed = 0, confusion = 0;
        sweep.run([&](int64_t length, const auto&, int refCount, int hypCount, int joint) {
            if (refCount == 0) {
                falseAlarm += length * hypCount;
                return;
            }
            total += length * refCount;
            if (hypCount == 0) {
                missed += length * refCount;
                return;
            }
            const int m = std::min(refCount - joint, hypCount - joint);
            confusion += length * m;
            missed += length * (refCount - joint - m);
            falseAlarm += length * (hypCount - joint - m);
        });
        return { static_cast<float>(total) * r, static_cast<float>(falseAlarm) * r, static_cast<float>(missed) * r,
            static_cast<float>(confusion) * r };
    }

    std::vector<int> derDistinctIds(std::span<const DiarizedSegment> segments)
    {
        std::vector<int> ids;
        for (const auto& s : segments)
            ids.push_back(s.speakerId);
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        return ids;
    }

    // Frames in which ref[a] and hyp[b] speak together, at a × H + b.
    std::vector<int64_t> derOverlaps(
        const DerSweep& sweep, const std::vector<int>& refIds, const std::vector<int>& hypIds)
    {
        const size_t refs = refIds.size(), hyps = hypIds.size();
        std::vector<int64_t> overlap(refs * hyps, 0);
        std::vector<size_t> activeRefs, activeHyps;
        const auto indexOf = [](const std::vector<int>& ids, int id) {
            return static_cast<size_t>(std::lower_bound(ids.begin(), ids.end(), id) - ids.begin());
        };
        sweep.run([&](int64_t length, const std::map<int, DerActive>& active, int refCount, int hypCount, int) {
            if (refCount == 0 || hypCount == 0)
                return;
            activeRefs.clear();
            activeHyps.clear();
            for (const auto& [id, a] : active) {
                if (a.ref > 0)
                    activeRefs.push_back(indexOf(refIds, id));
                if (a.hyp > 0)
                    activeHyps.push_back(indexOf(hypIds, id));
            }
            for (const size_t a : activeRefs)
                for (const size_t b : activeHyps)
                    overlap[a * hyps + b] += length;
        });
        return overlap;
    }

    // Minimum-cost assignment of every row to a distinct column (rows ≤ columns), by shortest augmenting
    // paths with potentials. Returns the column of each row.
    std::vector<size_t> derAssignRows(size_t rows, size_t columns, const std::vector<int64_t>& cost)
    {
        constexpr int64_t infinity = std::numeric_limits<int64_t>::max() / 4;
        std::vector<int64_t> u(rows + 1, 0), v(columns + 1, 0);
        std::vector<size_t> rowOfColumn(columns + 1, 0), way(columns + 1, 0);
        for (size_t i = 1; i <= rows; ++i) {
            rowOfColumn[0] = i;
            size_t j0 = 0;
            std::vector<int64_t> minv(columns + 1, infinity);
            std::vector<bool> used(columns + 1, false);
            do {
                used[j0] = true;
                const size_t i0 = rowOfColumn[j0];
                int64_t delta = infinity;
                size_t j1 = 0;
                for (size_t j = 1; j <= columns; ++j) {
                    if (used[j])
                        continue;
                    const int64_t current = cost[(i0 - 1) * columns + (j - 1)] - u[i0] - v[j];
                    if (current < minv[j]) {
                        minv[j] = current;
                        way[j] = j0;
                    }
                    if (minv[j] < delta) {
                        delta = minv[j];
                        j1 = j;
                    }
                }
                for (size_t j = 0; j <= columns; ++j) {
                    if (used[j]) {
                        u[rowOfColumn[j]] += delta;
                        v[j] -= delta;
                    } else {
                        minv[j] -= delta;
                    }
                }
                j0 = j1;
            } while (rowOfColumn[j0] != 0);
            do {
                const size_t j1 = way[j0];
                rowOfColumn[j0] = rowOfColumn[j1];
                j0 = j1;
            } while (j0 != 0);
        }
        std::vector<size_t> columnOfRow(rows, 0);
        for (size_t j = 1; j <= columns; ++j)
            if (rowOfColumn[j] != 0)
                columnOfRow[rowOfColumn[j] - 1] = j - 1;
        return columnOfRow;
    }

    // For each hypothesis speaker the reference index it is paired with, or -1: the pairing of largest total
    // overlap.
    std::vector<int> derExactPairing(const std::vector<int64_t>& overlap, size_t refs, size_t hyps)
    {
        const bool hypRows = hyps <= refs;
        const size_t rows = hypRows ? hyps : refs, columns = hypRows ? refs : hyps;
        const int64_t most = overlap.empty() ? 0 : *std::max_element(overlap.begin(), overlap.end());
        std::vector<int64_t> cost(rows * columns);
        for (size_t a = 0; a < refs; ++a)
            for (size_t b = 0; b < hyps; ++b)
                cost[hypRows ? b * columns + a : a * columns + b] = most - overlap[a * hyps + b];
        const auto columnOfRow = derAssignRows(rows, columns, cost);
        std::vector<int> pairing(hyps, -1);
        for (size_t row = 0; row < rows; ++row) {
            if (hypRows)
                pairing[row] = static_cast<int>(columnOfRow[row]);
            else
                pairing[columnOfRow[row]] = static_cast<int>(row);
        }
        return pairing;
    }

    // min(R, H) steps, each taking the unpaired pair of largest overlap (ties to the smaller indices).
    std::vector<int> derGreedyPairing(const std::vector<int64_t>& overlap, size_t refs, size_t hyps)
    {
        std::vector<int> pairing(hyps, -1);
        std::vector<bool> refTaken(refs, false);
        for (size_t step = 0; step < std::min(refs, hyps); ++step) {
            int64_t best = -1;
            size_t bestRef = 0, bestHyp = 0;
            for (size_t a = 0; a < refs; ++a) {
                if (refTaken[a])
                    continue;
                for (size_t b = 0; b < hyps; ++b)
                    if (pairing[b] < 0 && overlap[a * hyps + b] > best) {
                        best = overlap[a * hyps + b];
                        bestRef = a;
                        bestHyp = b;
                    }
            }
            refTaken[bestRef] = true;
            pairing[bestHyp] = static_cast<int>(bestRef);
        }
        return pairing;
    }

} // namespace

DERResult computeDER(std::span<const DiarizedSegment> reference, std::span<const DiarizedSegment> hypothesis,
    float collar, float resolution)
{
    if (!(resolution > 0) || !std::isfinite(resolution))
        return {};
    return derScore(derUsableOnly(reference), derUsableOnly(hypothesis), collar, resolution);
}

DERResult computeDERWithOptimalMapping(std::span<const DiarizedSegment> reference,
    std::span<const DiarizedSegment> hypothesis, float collar, float resolution)
{
    if (!(resolution > 0) || !std::isfinite(resolution))
        return {};
    const auto ref = derUsableOnly(reference);
    auto hyp = derUsableOnly(hypothesis);
    const auto refIds = derDistinctIds(ref), hypIds = derDistinctIds(hyp);
    if (refIds.empty() || hypIds.empty())
        return derScore(ref, hyp, collar, resolution);

    std::vector<int> pairing;
    if (hypIds.size() <= 8) {
        const DerSweep scored(ref, hyp, collar, resolution);
        pairing = derExactPairing(derOverlaps(scored, refIds, hypIds), refIds.size(), hypIds.size());
    } else {
        const DerSweep plain(ref, hyp, 0, resolution);
        pairing = derGreedyPairing(derOverlaps(plain, refIds, hypIds), refIds.size(), hypIds.size());
    }

    // Unpaired speakers take ids no segment uses: above the largest, or below the smallest if that would
    // overflow.
    const int64_t highest = std::max(refIds.back(), hypIds.back());
    const int64_t lowest = std::min(refIds.front(), hypIds.front());
    const bool upward = highest + static_cast<int64_t>(hypIds.size()) <= INT_MAX;
    std::map<int, int> renamed;
    for (size_t b = 0; b < hypIds.size(); ++b) {
        const int64_t fresh = upward ? highest + 1 + static_cast<int64_t>(b) : lowest - 1 - static_cast<int64_t>(b);
        renamed[hypIds[b]] = pairing[b] >= 0 ? refIds[static_cast<size_t>(pairing[b])] : static_cast<int>(fresh);
    }
    for (auto& s : hyp)
        s.speakerId = renamed[s.speakerId];
    return derScore(ref, hyp, collar, resolution);
}

} // namespace SpeechVAD
