// The order of a run's pieces: merging, and walking it over the streams' bytes.
#include "ArrivalOrder.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace kelvane {
namespace {

using S = ArrivalStream;

// A piece of the same stream as the last one grows that piece, and a piece of zero bytes leaves no
// trace. So Err 5, Out 0, Err 1 come out as a single Err piece of 6: the empty Out does not break
// the merge.
TEST(ArrivalLog, MergesPiecesOfOneStreamAndSkipsEmptyOnes) {
    const struct {
        const char* name;
        std::vector<std::pair<S, uint64_t>> added;
        std::vector<ArrivalPiece> expected;
    } cases[] = {
        {"nothing", {}, {}},
        {"empty pieces", {{S::Out, 0}, {S::Err, 0}}, {}},
        {"one stream", {{S::Out, 3}, {S::Out, 4}}, {{S::Out, 7}}},
        {"turns", {{S::Out, 1}, {S::Err, 2}, {S::Out, 3}}, {{S::Out, 1}, {S::Err, 2}, {S::Out, 3}}},
        {"an empty piece between", {{S::Err, 5}, {S::Out, 0}, {S::Err, 1}}, {{S::Err, 6}}},
        {"input",
         {{S::Out, 2}, {S::Input, 4}, {S::Out, 1}},
         {{S::Out, 2}, {S::Input, 4}, {S::Out, 1}}},
    };
    for (const auto& c : cases) {
        ArrivalLog log;
        for (const auto& [stream, n] : c.added)
            log.Add(stream, n);
        EXPECT_EQ(log.Pieces(), c.expected) << c.name;
        // A log that was given only empty pieces must count as empty too, not just one that was
        // never added to.
        EXPECT_EQ(log.empty(), c.expected.empty()) << c.name;
    }
}

TEST(ArrivalLog, AppendMergesAtTheSeam) {
    ArrivalLog whole;
    whole.Add(S::Out, 2);
    whole.Add(S::Err, 1);
    ArrivalLog next;
    next.Add(S::Err, 3);
    next.Add(S::Out, 1);
    // Both sides of the seam are Err, so 1 + 3 become one piece of 4 and the result has three
    // pieces, not four.
    whole.Append(next);
    EXPECT_EQ(whole.Pieces(), (std::vector<ArrivalPiece>{{S::Out, 2}, {S::Err, 4}, {S::Out, 1}}));
    whole.clear();
    EXPECT_TRUE(whole.empty());
}

// Each case: pieces over the sources, and the walk as "stream:bytes" parts.
TEST(WalkArrivals, HandsThePiecesInOrderFromTheirSources) {
    // The sources stand in the order out, err, input. Each is read on from where its last piece
    // ended: in the first case Out gives "a\n", and after the Err piece goes on with "b\n".
    const struct {
        const char* name;
        std::vector<std::pair<S, uint64_t>> pieces;
        ArrivalSources sources;
        std::vector<std::string> expected;
    } cases[] = {
        {"turns",
         {{S::Out, 2}, {S::Err, 2}, {S::Out, 2}},
         {"a\nb\n", "E\n", ""},
         {"o:a\n", "e:E\n", "o:b\n"}},
        {"input between",
         {{S::Out, 2}, {S::Input, 3}, {S::Out, 3}},
         {"q?\nok\n", "", "yes"},
         {"o:q?", "i:yes", "o:\nok"}},
        {"a piece longer than its source is cut",
         {{S::Out, 10}, {S::Err, 1}},
         {"abc", "E", ""},
         {"o:abc", "e:E"}},
        {"a source that ran out is passed by",
         {{S::Err, 2}, {S::Out, 1}, {S::Err, 5}},
         {"o", "EE", ""},
         {"e:EE", "o:o"}},
        {"bytes beyond the pieces are not handed on", {{S::Out, 1}}, {"abc", "E", ""}, {"o:a"}},
        {"no input source: input pieces are passed by",
         {{S::Out, 1}, {S::Input, 4}, {S::Out, 1}},
         {"ab", "", {}},
         {"o:a", "o:b"}},
    };
    for (const auto& c : cases) {
        ArrivalLog log;
        for (const auto& [stream, n] : c.pieces)
            log.Add(stream, n);
        std::vector<std::string> walked;
        // A piece with no bytes left to hand on must cause no call at all: a call with an empty
        // view would push a bare tag such as "e:" and fail the comparison.
        WalkArrivals(log, c.sources, [&](S stream, std::string_view bytes) {
            const char* tag = stream == S::Out ? "o:" : stream == S::Err ? "e:" : "i:";
            // The bytes are copied into a string, so the recorded parts do not depend on the view
            // once the callback returns.
            walked.push_back(tag + std::string(bytes));
        });
        EXPECT_EQ(walked, c.expected) << c.name;
    }
}

} // namespace
} // namespace kelvane
