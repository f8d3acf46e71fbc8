// DiarizationHelpers.h - operations the diarizers share: agglomerative clustering of speaker embeddings
// under a cannot-link rule per window, renumbering speaker ids, and merging a speaker's segments across
// short gaps. Pure functions; any thread.
#pragma once

#include "AudioCommon/Protocols/DiarizedSegment.h"

#include <span>
#include <vector>

namespace SpeechVAD::DiarizationHelpers {

// One embedding to cluster.
struct ClusterItem {
    // The window the embedding comes from; items of one window never share a cluster.
    int windowIndex = 0;
    // The local speaker within that window (0, 1 or 2).
    int localSpeakerId = 0;
    std::vector<float> embedding;
};

struct ClusteringResult {
    // One label per item, in item order: 0 ... K - 1, numbered by the order of each cluster's first item.
    std::vector<int> labels;
    // K centroids; centroid j belongs to label j.
    std::vector<std::vector<float>> centroids;
};

// 1 - cos(a, b) over the first min(|a|, |b|) components; 2 when either is empty or the norms' product is
// at most 1e-10 (so a zero vector is at distance 2 from everything).
float cosineDistance(std::span<const float> a, std::span<const float> b);

// Bottom-up merging: repeatedly merges the two closest clusters (by centroid cosine distance; the first
// pair in id order wins ties) that share no window, while their distance is strictly below `threshold`.
// Centroids are count-weighted means. Keeps a table of distances and recomputes only the merged
// cluster's row after each merge, which gives the labels and centroids of a full rescan per merge.
ClusteringResult agglomerativeClustering(std::span<const ClusterItem> items, float threshold);

// Same order and times; speaker ids replaced by their rank among the distinct ids (3, 0, 7 -> 1, 0, 2).
std::vector<AudioCommon::DiarizedSegment> remapSpeakerIds(std::span<const AudioCommon::DiarizedSegment> segments);

// Per speaker, joins a segment to the previous one when the gap between them is below `minGap` seconds;
// the result is sorted by start (stable). Speakers are visited in increasing id order, so segments of
// different speakers with the same start follow the speaker id.
std::vector<AudioCommon::DiarizedSegment> mergeSegments(
    std::span<const AudioCommon::DiarizedSegment> segments, float minGap);

} // namespace SpeechVAD::DiarizationHelpers
