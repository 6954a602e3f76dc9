#include "ArrivalOrder.h"

#include <algorithm>

namespace kelvane {

void ArrivalLog::Append(const ArrivalLog& other) {
    for (const ArrivalPiece& piece : other.m_pieces)
        Add(piece.stream, piece.length);
}

void WalkArrivals(const ArrivalLog& log, const ArrivalSources& sources,
                  const std::function<void(ArrivalStream, std::string_view)>& sink) {
    std::string_view left[3] = {sources.out, sources.err, sources.input};
    for (const ArrivalPiece& piece : log.Pieces()) {
        std::string_view& source = left[int(piece.stream)];
        const size_t n = size_t(std::min<uint64_t>(piece.length, source.size()));
        if (n == 0)
            continue;
        sink(piece.stream, source.substr(0, n));
        source.remove_prefix(n);
    }
}

} // namespace kelvane
