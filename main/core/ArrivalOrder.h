// The order in which a run's output arrived: which stream each piece read
// from the pipes came from, and how long it was. One entry per change of
// stream (consecutive pieces of one stream are merged), so a run that floods
// one stream costs one entry. The order is as fine as the reads: the pieces
// as they were read, not the command's single writes (a read may take several
// writes of one stream at once, and two streams written at the same moment
// are read in whichever order the reader looked at them).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace kelvane {

enum class ArrivalStream : uint8_t {
    Out,  // standard output
    Err,  // standard error
    Input // what the user sent to the command's standard input (shown, not output)
};

struct ArrivalPiece {
    ArrivalStream stream;
    uint64_t length;
    bool operator==(const ArrivalPiece&) const = default;
};

class ArrivalLog final {
public:
    // A piece of n bytes of stream came next; nothing for n == 0.
    void Add(ArrivalStream stream, uint64_t n) {
        if (n == 0)
            return;
        if (!m_pieces.empty() && m_pieces.back().stream == stream)
            m_pieces.back().length += n;
        else
            m_pieces.push_back({stream, n});
    }
    // Appends every piece of other, merging at the seam.
    void Append(const ArrivalLog& other);
    void clear() { m_pieces.clear(); }
    bool empty() const { return m_pieces.empty(); }
    const std::vector<ArrivalPiece>& Pieces() const { return m_pieces; }

private:
    std::vector<ArrivalPiece> m_pieces;
};

// The bytes of each stream that a log's pieces take, in order.
struct ArrivalSources {
    std::string_view out;
    std::string_view err;
    std::string_view input;
};

// Hands sink the pieces of log in arrival order, each as its stream and its
// bytes taken from sources (a piece longer than what is left of its source is
// cut to it). Bytes of a source beyond what the log names are not handed on.
void WalkArrivals(const ArrivalLog& log, const ArrivalSources& sources,
                  const std::function<void(ArrivalStream, std::string_view)>& sink);

// The same walk by offsets, for bytes that are not all in memory at once: sink gets each
// piece as its stream and the stretch [from, to) of that stream's bytes; sizes are how many
// bytes each stream has (out, err, input), and a piece is cut to what is left of its stream.
void WalkArrivalRanges(const ArrivalLog& log, const uint64_t (&sizes)[3],
                       const std::function<void(ArrivalStream, uint64_t, uint64_t)>& sink);

} // namespace kelvane
