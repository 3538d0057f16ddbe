// The segment report: the ratio's text, the cut into runs of equal decoded
// state, the line layout, and the order of the sums behind each ratio.
#include "model.h"
#include "out_file.h"
#include "segments.h"
#include "viterbi.h"

#include "model_reference.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tx::stateAlt;
using tx::stateRef;
using tx::ViState;

using modelref::emission;
using modelref::transitionLogs;
using txtest::inf;
using txtest::nan;
using txtest::opaque;
// The fields stand in the order REF theta, ALT theta, rate. The tables further down rely on it
// when they write models such as {0.1, 0.9, 0.0} for a rate of zero.
const tx::ModelParams defaults{0.1, 0.9, 0.1};

TEST(FormatRatio, TextOfTheRatio) {
    struct Case {
        double value;
        const char* text;
    };
    // The double nearest to 2/3 is about 0.66666666666666663, so sixteen significant digits end in
    // 6, where rounding the true fraction would end in 7.
    const double third = opaque(1.0) / 3.0;
    // The rows sit on the edges of a sixteen-digit general format. 1e15 still has sixteen digits
    // and is written out with ".0", while 1e16 turns to an exponent and gets no ".0". 0.1 + 0.2 is
    // 0.30000000000000004, whose seventeenth digit is dropped to give "0.3". The literal
    // 9999999999999999.0 is not representable and already becomes 1e16 when compiled.
    const Case cases[] = {
        {2.0, "2.0"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {-12.5, "-12.5"},
        {opaque(0.1) + 0.2, "0.3"},
        {2.0 * third, "0.6666666666666666"},
        {1e15, "1000000000000000.0"},
        {-1e15, "-1000000000000000.0"},
        {1e16, "1e+16"},
        {-1e16, "-1e+16"},
        {1e-4, "0.0001"},
        {1e-5, "1e-05"},
        {1e20, "1e+20"},
        {1e100, "1e+100"},
        {123456789012345678.0, "1.234567890123457e+17"},
        {-25.036380459355971, "-25.03638045935597"},
        {9999999999999999.0, "1e+16"},
        {0.00012345678901234567, "0.0001234567890123457"},
        {5e-324, "4.940656458412465e-324"},
        {nan, "nan"},
        {-nan, "nan"},
        {inf, "inf"},
        {-inf, "-inf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tx::formatRatio(c.value), c.text) << c.text;
}

// The decoded state is given directly, so the report can be tested without a forward pass or a
// traceback before it.
struct NodeGiven {
    int64_t pos, cref, calt;
    ViState state;
};

// Appends the nodes in order and links each one to the node before it through cell.lastNode, as a
// forward pass would leave them. Scores and back-pointers are not filled in, because the expected
// text is worked out from position, counts and state alone.
tx::SpermViNodes makeCell(tx::ViNodeStore& store, const std::vector<NodeGiven>& nodes) {
    tx::SpermViNodes cell;
    int64_t row = 0;
    for (const NodeGiven& given : nodes) {
        tx::ViNode node{};
        node.pos = given.pos;
        node.cRef = given.cref;
        node.cAlt = given.calt;
        node.snpRow = ++row;
        node.state = given.state;
        node.previous = cell.lastNode;
        cell.lastNode = store.append(node);
        ++cell.nNodes;
    }
    return cell;
}

std::string report(int64_t cellIndex, const std::vector<NodeGiven>& nodes,
                   const tx::ModelParams& model = defaults) {
    // The scratch directory is declared before the output file, so the file object is destroyed
    // first and its directory afterwards. The open is checked with EXPECT because the ASSERT
    // macros cannot be used in a function that returns a value.
    tx::ViNodeStore store;
    const tx::SpermViNodes cell = makeCell(store, nodes);
    const txtest::ScratchDir dir;
    const std::string path = dir.file("segments.txt");
    tx::OutFile out;
    EXPECT_TRUE(out.open(path));
    tx::writeSegments(cellIndex, cell, store, model, out);
    // The file has to be finished before it is read back, so that the text compared is that of a
    // completed report.
    out.finish();
    return txtest::readBytes(path);
}

// "%.16g", then ".0" for a text with neither a point nor a letter.
std::string ratioText(double ratio) {
    // NaN is caught before the formatting because printf may write its sign, and the expected text
    // is "nan" for either sign.
    if (std::isnan(ratio)) return "nan";
    if (std::isinf(ratio)) return ratio > 0 ? "inf" : "-inf";
    char text[64];
    std::snprintf(text, sizeof text, "%.16g", ratio);
    std::string s(text);
    // The exponent's "e" counts as a letter, so "1e+16" stays as it is while "-0" becomes "-0.0"
    // and "1000000000000000" gets its ".0". The cast keeps isalpha defined for negative char
    // values.
    bool plain = true;
    for (char ch : s)
        plain = plain && ch != '.' && !std::isalpha(static_cast<unsigned char>(ch));
    return plain ? s + ".0" : s;
}

// How the sums of one segment are put together.
enum class Order {
    closedForm,    // from the segment's last node back to its first, boundary terms as stated
    forward,       // emission terms from the first node on, boundaries last
    boundaryFirst, // both boundary terms before the inner emissions
};

// The expected report of a cell, segment by segment from the last one.
std::string expectedReport(int64_t cellIndex, const std::vector<NodeGiven>& n,
                           const tx::ModelParams& m, Order order = Order::closedForm) {
    const size_t count = n.size();
    std::vector<tx::StatePair> E;
    for (const NodeGiven& node : n)
        E.push_back(emission(node.cref, node.calt, m));
    std::vector<double> L, M;
    // Entry k of L and M belongs to the gap between nodes k and k + 1, so both hold one entry
    // fewer than there are nodes. Writing the bound as k + 1 < count also avoids an unsigned wrap
    // when the cell is empty.
    for (size_t k = 0; k + 1 < count; ++k) {
        const auto [toOther, stay] = transitionLogs(n[k].pos, n[k + 1].pos, m.cmPmb);
        L.push_back(toOther);
        M.push_back(stay);
    }
    std::string out;
    // Here b is the inclusive end of a segment and a its start. For states R A A R A A A the pairs
    // (a, b) are (4, 6), (3, 3), (1, 2) and (0, 0), which gives four lines, last segment first.
    // With no nodes the loop body never runs and the text stays empty.
    size_t b = count;
    while (b-- > 0) {
        size_t a = b;
        while (a > 0 && n[a - 1].state == n[b].state)
            --a;
        // Taking 1 - s as the other state works only because the two states are the indices 0 and
        // 1.
        const int s = n[b].state, o = 1 - s;
        // dec scores the segment as decoded and flip scores it with the other state. A flipped
        // segment would match its neighbours, so each boundary is a switch (L) in dec and a stay
        // (M) in flip. Gaps inside the segment are stays in both sums and would cancel, so they
        // are left out.
        double dec = 0, flip = 0;
        switch (order) {
        case Order::closedForm:
            // The cell's last node has no gap after it, so L[b] and M[b] exist only when b is
            // below count - 1.
            dec = b == count - 1 ? E[b][s] : L[b] + E[b][s];
            flip = b == count - 1 ? E[b][o] : M[b] + E[b][o];
            // The decrement in the condition makes this run from b - 1 down to a, since node b is
            // already in the sum. A segment of one node skips the loop.
            for (size_t k = b; k-- > a;) {
                dec = dec + E[k][s];
                flip = flip + E[k][o];
            }
            if (a > 0) {
                dec = dec + L[a - 1];
                flip = flip + M[a - 1];
            }
            break;
        case Order::forward:
            for (size_t k = a; k <= b; ++k) {
                dec = dec + E[k][s];
                flip = flip + E[k][o];
            }
            if (b < count - 1) {
                dec = dec + L[b];
                flip = flip + M[b];
            }
            if (a > 0) {
                dec = dec + L[a - 1];
                flip = flip + M[a - 1];
            }
            break;
        case Order::boundaryFirst:
            dec = b == count - 1 ? E[b][s] : L[b] + E[b][s];
            flip = b == count - 1 ? E[b][o] : M[b] + E[b][o];
            if (a > 0) {
                dec = dec + L[a - 1];
                flip = flip + M[a - 1];
            }
            for (size_t k = b; k-- > a;) {
                dec = dec + E[k][s];
                flip = flip + E[k][o];
            }
            break;
        }
        // The ratio is a difference of logs, positive when the decoded state explains the segment
        // better than the other one. The last two fields are the number of nodes and the state's
        // code, 1 for REF and 2 for ALT.
        out += "ithSperm" + std::to_string(cellIndex) + " " + std::to_string(n[a].pos) + " " +
               std::to_string(n[b].pos) + " " + ratioText(dec - flip) + " " +
               std::to_string(b - a + 1) + (s == stateRef ? " 1" : " 2") + "\n";
        // The loop condition lowers b once more, so the next segment ends at node a - 1.
        b = a;
    }
    return out;
}

constexpr ViState R = stateRef, A = stateAlt;

TEST(WriteSegments, EdgeCasesOfTheCut) {
    struct Case {
        const char* name;
        int64_t cellIndex;
        std::vector<NodeGiven> nodes;
        std::vector<std::string> starts; // "ithSperm<i> <start> <end>" ... " <n> <code>" per line
    };
    // Position 250 occurs twice within one state and does not cut the segment, because only a
    // change of state does. The last row has seven nodes and yields four lines.
    const std::vector<Case> cases = {
        {"one node", 0, {{1234, 3, 1, R}}, {"ithSperm0 1234 1234 ", " 1 1\n"}},
        {"one node, ALT", 7, {{99, 0, 2, A}}, {"ithSperm7 99 99 ", " 1 2\n"}},
        {"one state over several nodes",
         3,
         {{100, 2, 0, R}, {250, 3, 1, R}, {250, 1, 1, R}, {9000, 4, 0, R}},
         {"ithSperm3 100 9000 ", " 4 1\n"}},
        {"change between the last two nodes",
         1,
         {{100, 2, 0, R}, {2000, 3, 0, R}, {4000, 2, 1, R}, {5000, 0, 3, A}},
         {"ithSperm1 5000 5000 ", " 1 2\n", "ithSperm1 100 4000 ", " 3 1\n"}},
        {"change between the first two nodes",
         12,
         {{100, 0, 2, A}, {2000, 3, 0, R}, {4000, 2, 1, R}, {5000, 4, 0, R}},
         {"ithSperm12 2000 5000 ", " 3 1\n", "ithSperm12 100 100 ", " 1 2\n"}},
        {"change at every node",
         0,
         {{100, 2, 0, R}, {3000, 0, 2, A}, {7000, 3, 0, R}, {7500, 1, 2, A}, {20000, 2, 1, R}},
         {"ithSperm0 20000 20000 ", " 1 1\n", "ithSperm0 7500 7500 ", " 1 2\n",
          "ithSperm0 7000 7000 ", " 1 1\n", "ithSperm0 3000 3000 ", " 1 2\n", "ithSperm0 100 100 ",
          " 1 1\n"}},
        {"three segments",
         2,
         {{10347, 0, 4, R},
          {93038, 1, 5, A},
          {100693, 0, 2, A},
          {109918, 2, 3, R},
          {122983, 5, 4, A},
          {161378, 0, 4, A},
          {174676, 0, 2, A}},
         {"ithSperm2 122983 174676 ", " 3 2\n", "ithSperm2 109918 109918 ", " 1 1\n",
          "ithSperm2 93038 100693 ", " 2 2\n", "ithSperm2 10347 10347 ", " 1 1\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string actual = report(c.cellIndex, c.nodes);
        EXPECT_EQ(actual, expectedReport(c.cellIndex, c.nodes, defaults));
        // The layout on its own, around the ratio.
        std::istringstream lines(actual);
        std::string line;
        // The expected pieces come in pairs, the start of a line and its end, hence the step of
        // two. getline drops the newline, which is put back so that the end piece can match it.
        for (size_t k = 0; k < c.starts.size(); k += 2) {
            ASSERT_TRUE(std::getline(lines, line)) << "missing line " << k / 2;
            line += "\n";
            EXPECT_EQ(line.rfind(c.starts[k], 0), 0u) << line;
            EXPECT_EQ(line.substr(line.size() - c.starts[k + 1].size()), c.starts[k + 1]) << line;
        }
        EXPECT_FALSE(std::getline(lines, line)) << "extra line " << line;
    }
}

TEST(WriteSegments, RatiosOfTheOneSnpSegmentsAtTheEnds) {
    // Written out for these two cells of two one-SNP segments: the last
    // segment has its boundary term after its emission, the first one before.
    const auto [L, M] = transitionLogs(1000, 4000, 0.1);
    // Each segment has one emission and one boundary term per sum. Adding two doubles gives the
    // same bits in either order, so these cells check which terms are used but not how longer sums
    // are ordered.
    const auto e30 = emission(3, 0, defaults), e03 = emission(0, 3, defaults);
    EXPECT_EQ(report(4, {{1000, 3, 0, R}, {4000, 0, 3, A}}),
              "ithSperm4 4000 4000 " + ratioText((e03[stateAlt] + L) - (e03[stateRef] + M)) +
                  " 1 2\n" + "ithSperm4 1000 1000 " +
                  ratioText((L + e30[stateRef]) - (M + e30[stateAlt])) + " 1 1\n");
    const auto e12 = emission(1, 2, defaults), e50 = emission(5, 0, defaults);
    EXPECT_EQ(report(4, {{1000, 1, 2, A}, {4000, 5, 0, R}}),
              "ithSperm4 4000 4000 " + ratioText((e50[stateRef] + L) - (e50[stateAlt] + M)) +
                  " 1 1\n" + "ithSperm4 1000 1000 " +
                  ratioText((L + e12[stateAlt]) - (M + e12[stateRef])) + " 1 2\n");
}

TEST(WriteSegments, OrderOfTheSumsDecidesTheText) {
    // For this cell both other ways of adding up the same terms give another
    // text in at least one line, so the comparison can tell them apart.
    const std::vector<NodeGiven> nodes = {{10347, 0, 4, R},  {93038, 1, 5, A},  {100693, 0, 2, A},
                                          {109918, 2, 3, R}, {122983, 5, 4, A}, {161378, 0, 4, A},
                                          {174676, 0, 2, A}};
    const std::string expected = expectedReport(5, nodes, defaults);
    // These two checks guard the test itself: if the orders gave the same text here, the final
    // comparison would prove nothing about the order.
    ASSERT_NE(expected, expectedReport(5, nodes, defaults, Order::forward));
    ASSERT_NE(expected, expectedReport(5, nodes, defaults, Order::boundaryFirst));
    EXPECT_EQ(report(5, nodes), expected);
}

TEST(WriteSegments, NonFiniteTermsFlowIntoTheRatio) {
    struct Case {
        const char* name;
        tx::ModelParams model;
        std::vector<NodeGiven> nodes;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // A boundary at one position: the switch term is -inf, the stay term 0.
        {"change at equal positions",
         defaults,
         {{500, 2, 0, R}, {500, 0, 2, A}},
         "ithSperm0 500 500 -inf 1 2\nithSperm0 500 500 -inf 1 1\n"},
        {"change with rate 0",
         {0.1, 0.9, 0.0},
         {{500, 2, 0, R}, {800, 2, 0, R}, {900, 0, 2, A}},
         "ithSperm0 900 900 -inf 1 2\nithSperm0 500 800 -inf 2 1\n"},
        // Both emission terms -inf: -inf - -inf.
        {"impossible reads under both states",
         {0.0, 1.0, 0.1},
         {{500, 1, 1, R}, {800, 2, 0, R}},
         "ithSperm0 500 800 nan 2 1\n"},
        // Only the other state is impossible.
        {"impossible under the other state",
         {0.0, 1.0, 0.1},
         {{500, 2, 0, R}},
         "ithSperm0 500 500 inf 1 1\n"},
        {"theta NaN", {nan, 0.9, 0.1}, {{500, 2, 0, A}}, "ithSperm0 500 500 nan 1 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The literal text is checked besides the reference, so that a mistake shared by the
        // reference and the report would still show.
        EXPECT_EQ(report(0, c.nodes, c.model), c.expected);
        EXPECT_EQ(report(0, c.nodes, c.model), expectedReport(0, c.nodes, c.model));
    }
}

TEST(WriteSegments, CellWithoutNodesWritesNothing) {
    EXPECT_EQ(report(3, {}), "");
}

} // namespace
