/*
 * Replays logged pieces in arrival order, with one running offset per stream; WalkArrivals turns
 * the offsets of WalkArrivalRanges into bytes.
 */
#include "ArrivalOrder.h"

#include <algorithm>

namespace kelvane {

void ArrivalLog::Append(const ArrivalLog& other) {
    // Add merges the first piece into the last one here when both have the same stream.
    for (const ArrivalPiece& piece : other.m_pieces)
        Add(piece.stream, piece.length);
}

void WalkArrivals(const ArrivalLog& log, const ArrivalSources& sources,
                  const std::function<void(ArrivalStream, std::string_view)>& sink) {
    const std::string_view all[3] = {sources.out, sources.err, sources.input};
    const uint64_t sizes[3] = {all[0].size(), all[1].size(), all[2].size()};
    WalkArrivalRanges(log, sizes, [&](ArrivalStream stream, uint64_t from, uint64_t to) {
        sink(stream, all[int(stream)].substr(size_t(from), size_t(to - from)));
    });
}

void WalkArrivalRanges(const ArrivalLog& log, const uint64_t (&sizes)[3],
                       const std::function<void(ArrivalStream, uint64_t, uint64_t)>& sink) {
    uint64_t taken[3] = {0, 0, 0};
    for (const ArrivalPiece& piece : log.Pieces()) {
        const int s = int(piece.stream);
        // With 5 bytes of a stream, pieces of 3 and 4 give [0, 3) and [3, 5); later pieces of that
        // stream are skipped.
        const uint64_t n = std::min<uint64_t>(piece.length, sizes[s] - taken[s]);
        if (n == 0)
            continue;
        sink(piece.stream, taken[s], taken[s] + n);
        taken[s] += n;
    }
}

} // namespace kelvane
