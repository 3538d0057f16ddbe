// The forward step of a cell's Viterbi pass and the traceback into the state
// matrix: scores to the bit, the tie rule, the first-node line, line order.
#include "model.h"
#include "mtx_file.h"
#include "viterbi.h"

#include "model_reference.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

using tx::stateAlt;
using tx::stateN;
using tx::stateRef;
using tx::ViState;

using modelref::emission;
using modelref::logHalf;
using modelref::sameDouble;
using modelref::switchProbability;
using modelref::transitionLogs;
using txtest::bitsOf;
using txtest::inf;
using txtest::nan;
// REF theta, ALT theta and rate, in that order. Pass::add falls back on these when a test gives no
// model.
const tx::ModelParams defaults{0.1, 0.9, 0.1};

// Both arrays are indexed by the state of the current node: from[s] is the state of the previous
// node on the best path that ends in s.
struct Step {
    double score[2];
    ViState from[2];
};

// One forward step from a previous node's scores: the better predecessor per
// state (the one coming from stateRef only when strictly greater), then the
// emission added to it.
Step expectedStep(const double previous[2], int64_t previousPos, int64_t pos, int64_t cref,
                  int64_t calt, const tx::ModelParams& m) {
    // Here w is the log of the switch probability and v the log of staying. So a and b are the
    // ways into REF, from REF and from ALT, while c and d are the ways into ALT in the same order.
    const auto [w, v] = transitionLogs(previousPos, pos, m.cmPmb);
    const auto e = emission(cref, calt, m);
    Step s{};
    const double a = previous[stateRef] + v, b = previous[stateAlt] + w;
    const double c = previous[stateRef] + w, d = previous[stateAlt] + v;
    // A comparison with NaN is false, so a NaN on either side selects the ALT predecessor just as
    // a tie does. A NaN candidate from REF is thereby dropped, while one from ALT is carried into
    // the score. The emission is the same for both candidates and cannot affect the choice.
    s.score[stateRef] = (a > b ? a : b) + e[stateRef];
    s.from[stateRef] = a > b ? stateRef : stateAlt;
    s.score[stateAlt] = (c > d ? c : d) + e[stateAlt];
    s.from[stateAlt] = c > d ? stateRef : stateAlt;
    return s;
}

struct Entry {
    int64_t row, pos, cref, calt;
};

// A fresh chromosome: the cells and the store of their nodes.
struct Pass {
    explicit Pass(size_t nCells) : cells(nCells) {}
    std::vector<tx::SpermViNodes> cells;
    tx::ViNodeStore store;

    void add(int64_t cell, const Entry& e, const tx::ModelParams& m = defaults) {
        tx::addViNode(cells, store, cell, e.row, e.pos, e.cref, e.calt, m);
    }
    // The cell must already have a node, since its lastNode is used as an index into the store.
    const tx::ViNode& last(int64_t cell) {
        return store[cells[static_cast<size_t>(cell)].lastNode];
    }
    // The nodes of a cell, first node first.
    std::vector<tx::ViNode> chain(int64_t cell) const {
        // The links lead only backwards, so the walk starts at the last node and puts each one in
        // front. It stops at noNode, which marks the first node of a cell.
        std::vector<tx::ViNode> nodes;
        for (uint32_t id = cells[static_cast<size_t>(cell)].lastNode; id != tx::noNode;
             id = store[id].previous)
            nodes.insert(nodes.begin(), store[id]);
        return nodes;
    }
};

// Every node of the cell's chain against the reference: the first node's
// scores, then each step's scores and predecessors. Returns the expected
// step of the last node.
Step expectChainFollowsTheReference(const Pass& pass, int64_t cell,
                                    const std::vector<Entry>& entries, const tx::ModelParams& m) {
    // The entries must not be empty, because the first one is read before the loop. The loop is
    // bounded by both sizes, so a chain of the wrong length is reported without reading past
    // either end.
    const std::vector<tx::ViNode> chain = pass.chain(cell);
    EXPECT_EQ(chain.size(), entries.size());
    const auto e0 = emission(entries[0].cref, entries[0].calt, m);
    // A first node has no predecessor. Its scores are the emission plus the log of the one-half
    // start probability, and both back-pointers are stateN.
    Step step{{e0[stateRef] + logHalf(), e0[stateAlt] + logHalf()}, {stateN, stateN}};
    for (size_t k = 0; k < entries.size() && k < chain.size(); ++k) {
        SCOPED_TRACE("node " + std::to_string(k + 1));
        if (k > 0) {
            const Entry& e = entries[k];
            // Each step builds on the reference's own previous scores and not on those stored in
            // the chain. An error in an early node can therefore not leak into what is expected of
            // later ones.
            step = expectedStep(step.score, entries[k - 1].pos, e.pos, e.cref, e.calt, m);
        }
        // Some callers pass models that produce NaN scores, for which a plain equality check would
        // fail even when both sides are NaN.
        EXPECT_TRUE(sameDouble(chain[k].pathScore[stateRef], step.score[stateRef]));
        EXPECT_TRUE(sameDouble(chain[k].pathScore[stateAlt], step.score[stateAlt]));
        EXPECT_EQ(chain[k].pathState[stateRef], step.from[stateRef]);
        EXPECT_EQ(chain[k].pathState[stateAlt], step.from[stateAlt]);
        EXPECT_EQ(chain[k].pos, entries[k].pos);
        EXPECT_EQ(chain[k].snpRow, entries[k].row);
    }
    return step;
}

// The same scores to the bit and the same predecessors, node by node.
void expectSameChains(const std::vector<tx::ViNode>& actual,
                      const std::vector<tx::ViNode>& expected) {
    // The lengths must agree before the loop indexes both vectors. A failed ASSERT leaves only
    // this helper, and the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t k = 0; k < actual.size(); ++k) {
        SCOPED_TRACE("node " + std::to_string(k + 1));
        for (int s : {0, 1}) {
            EXPECT_EQ(bitsOf(actual[k].pathScore[s]), bitsOf(expected[k].pathScore[s]));
            EXPECT_EQ(actual[k].pathState[s], expected[k].pathState[s]);
        }
    }
}

// With two REF reads the first scores are 2 ln 0.9 + ln 0.5 = -0.9039 for REF and 2 ln 0.1 + ln
// 0.5 = -5.2983 for ALT. The second node has one read of each, so its emission is ln 0.18 =
// -1.7148 in both states. Staying costs about 1e-6 and switching about 13.8, so each state keeps
// itself as predecessor and the scores become -2.6187 and -7.0131.
TEST(AddViNode, TwoNodeExampleWithTheDefaults) {
    Pass pass(3);
    testing::internal::CaptureStdout();
    pass.add(2, {1, 1000, 2, 0});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "first node to 2\n");

    // This is a copy because the first node's scores are needed again as input to the reference
    // after the next add has moved lastNode on.
    const tx::ViNode first = pass.last(2);
    const auto e1 = emission(2, 0, defaults);
    EXPECT_TRUE(sameDouble(first.pathScore[stateRef], e1[stateRef] + logHalf()));
    EXPECT_TRUE(sameDouble(first.pathScore[stateAlt], e1[stateAlt] + logHalf()));
    EXPECT_EQ(first.pathScore[stateRef], -0.90386821187559785);
    EXPECT_EQ(first.pathScore[stateAlt], -5.2983173665480372);
    EXPECT_EQ(first.pathState[stateRef], stateN);
    EXPECT_EQ(first.pathState[stateAlt], stateN);
    EXPECT_EQ(first.state, stateN);
    EXPECT_EQ(first.pos, 1000);
    EXPECT_EQ(first.cRef, 2);
    EXPECT_EQ(first.cAlt, 0);
    EXPECT_EQ(first.snpRow, 1);

    // Only a cell's first node is announced on standard output, so the second add must print
    // nothing.
    testing::internal::CaptureStdout();
    pass.add(2, {3, 2000, 1, 1});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    const tx::ViNode& second = pass.last(2);
    const Step want = expectedStep(first.pathScore, 1000, 2000, 1, 1, defaults);
    EXPECT_EQ(switchProbability(1000, 2000, 0.1), 9.9999949998430537e-07);
    EXPECT_EQ(second.pathState[stateRef], stateRef);
    EXPECT_EQ(second.pathState[stateAlt], stateAlt);
    EXPECT_TRUE(sameDouble(second.pathScore[stateRef], want.score[stateRef]));
    EXPECT_TRUE(sameDouble(second.pathScore[stateAlt], want.score[stateAlt]));
    EXPECT_EQ(second.pathScore[stateRef], -2.6186676399675246);
    EXPECT_EQ(second.pathScore[stateAlt], -7.0131167946399646);
    EXPECT_EQ(second.state, stateRef);
    EXPECT_EQ(second.pos, 2000);
    EXPECT_EQ(second.cRef, 1);
    EXPECT_EQ(second.cAlt, 1);
    EXPECT_EQ(second.snpRow, 3);

    // Cells 0 and 1 must stay empty, which shows that the nodes were booked on the cell whose
    // index was passed.
    EXPECT_EQ(pass.cells[2].nNodes, 2);
    EXPECT_EQ(pass.cells[0].nNodes, 0);
    EXPECT_EQ(pass.cells[1].nNodes, 0);
}

TEST(AddViNode, ScoreIsPreviousPlusTransitionThenPlusEmission) {
    // For these two entries adding the transition and emission terms first
    // gives other bits, so this fails for that order of the additions.
    Pass pass(1);
    testing::internal::CaptureStdout();
    pass.add(0, {1, 5000, 0, 2});
    pass.add(0, {2, 6000, 2, 1});
    testing::internal::GetCapturedStdout();

    const auto [w, v] = transitionLogs(5000, 6000, 0.1);
    const auto e1 = emission(0, 2, defaults), e2 = emission(2, 1, defaults);
    const double previous[2] = {e1[stateRef] + logHalf(), e1[stateAlt] + logHalf()};
    // The expected sum below is written for the REF predecessor, so that path has to win first. It
    // does: about -5.30 for staying in REF against -0.90 - 13.82 = -14.72 for switching over from
    // ALT.
    ASSERT_GT(previous[stateRef] + v, previous[stateAlt] + w);
    const double inOrder = (previous[stateRef] + v) + e2[stateRef];
    const double termsFirst = previous[stateRef] + (v + e2[stateRef]);
    // Guards the test: if both orders of addition gave the same bits for these numbers, the check
    // further down could not tell them apart.
    ASSERT_NE(bitsOf(inOrder), bitsOf(termsFirst));

    const tx::ViNode& node = pass.last(0);
    EXPECT_EQ(node.pathState[stateRef], stateRef);
    EXPECT_TRUE(sameDouble(node.pathScore[stateRef], inOrder));
    const Step want = expectedStep(previous, 5000, 6000, 2, 1, defaults);
    EXPECT_EQ(node.pathState[stateAlt], want.from[stateAlt]);
    EXPECT_TRUE(sameDouble(node.pathScore[stateAlt], want.score[stateAlt]));
}

TEST(AddViNode, PredecessorChoiceAndTies) {
    struct Case {
        const char* name;
        tx::ModelParams model;
        std::vector<Entry> entries;
        ViState fromRef, fromAlt; // pathState of the last node
    };
    // In the first case the scores after eight REF reads are about -1.54 for REF and -19.11 for
    // ALT. Switching over 1000 bases costs 13.82, so ALT is reached from REF with -15.35 and not
    // from ALT. At equal positions or rate 0 the switch term is -inf, so each state keeps itself
    // unless its own score is -inf too. A negative rate makes the switch term NaN, and then both
    // comparisons fail and ALT is chosen twice.
    const std::vector<Case> cases = {
        {"strong REF evidence then strong ALT: a switch into ALT",
         defaults,
         {{1, 1000, 8, 0}, {2, 2000, 0, 8}},
         stateRef,
         stateRef},
        {"equal positions: stay in each state",
         defaults,
         {{1, 1000, 2, 0}, {2, 1000, 1, 1}},
         stateRef,
         stateAlt},
        {"equal positions after an ALT-heavy node",
         defaults,
         {{1, 1000, 0, 9}, {2, 1000, 9, 0}},
         stateRef,
         stateAlt},
        {"rate 0 acts as equal positions",
         {0.1, 0.9, 0.0},
         {{1, 1000, 9, 0}, {2, 900000, 0, 9}, {3, 9000000, 0, 9}},
         stateRef,
         stateAlt},
        {"equal positions with a REF score of -inf: the tie goes to ALT",
         {0.0, 0.9, 0.1},
         {{1, 1000, 1, 1}, {2, 1000, 2, 0}},
         stateAlt,
         stateAlt},
        {"both first scores -inf",
         {0.0, 1.0, 0.1},
         {{1, 1000, 1, 1}, {2, 5000, 3, 0}, {3, 9000, 0, 3}},
         stateAlt,
         stateAlt},
        {"thetaREF NaN", {nan, 0.9, 0.1}, {{1, 1000, 2, 0}, {2, 2000, 1, 1}}, stateAlt, stateAlt},
        {"thetaALT NaN", {0.1, nan, 0.1}, {{1, 1000, 2, 0}, {2, 2000, 1, 1}}, stateAlt, stateAlt},
        {"thetaALT NaN, third node",
         {0.1, nan, 0.1},
         {{1, 1000, 2, 0}, {2, 2000, 3, 0}, {3, 3000, 0, 2}},
         stateAlt,
         stateAlt},
        {"negative rate", {0.1, 0.9, -0.1}, {{1, 1000, 2, 0}, {2, 2000, 0, 2}}, stateAlt, stateAlt},
        {"theta above 1", {1.5, 0.9, 0.1}, {{1, 1000, 2, 0}, {2, 2000, 0, 2}}, stateAlt, stateAlt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pass pass(1);
        testing::internal::CaptureStdout();
        for (const Entry& e : c.entries)
            pass.add(0, e, c.model);
        // However many entries the case has, the cell is announced once.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "first node to 0\n");

        // The scores of the whole chain, step by step from the first node.
        const Step step = expectChainFollowsTheReference(pass, 0, c.entries, c.model);
        const tx::ViNode& node = pass.last(0);
        EXPECT_EQ(node.pathState[stateRef], c.fromRef);
        EXPECT_EQ(node.pathState[stateAlt], c.fromAlt);
        // The reference is held to the table as well, so a case whose numbers do not lead to the
        // predecessors it names fails with its own message.
        EXPECT_EQ(step.from[stateRef], c.fromRef) << "the case does not show what it says";
        EXPECT_EQ(step.from[stateAlt], c.fromAlt) << "the case does not show what it says";
        EXPECT_EQ(pass.cells[0].nNodes, static_cast<int64_t>(c.entries.size()));
    }
}

TEST(AddViNode, NaNScoresSpreadFromTheSecondNodeOn) {
    // A NaN theta for either state makes every REF score from the second
    // node on NaN; the ALT scores stay finite only when thetaALT is a number.
    for (bool nanRef : {true, false}) {
        SCOPED_TRACE(nanRef ? "thetaREF NaN" : "thetaALT NaN");
        // The NaN goes into one theta at a time, because the two do not act alike. A NaN REF score
        // loses the comparison for ALT and is dropped there. A NaN ALT score is picked as
        // predecessor for both states, since comparing against it is false, and so it reaches REF
        // too.
        const tx::ModelParams m{nanRef ? nan : 0.1, nanRef ? 0.9 : nan, 0.1};
        const std::vector<Entry> entries = {
            {1, 100, 3, 0}, {2, 200, 1, 2}, {3, 300, 1, 2}, {4, 400, 1, 2}};
        Pass pass(1);
        testing::internal::CaptureStdout();
        for (const Entry& e : entries) {
            pass.add(0, e, m);
            // The first node has no predecessor to pass a NaN on, so only the state with the NaN
            // theta is affected there. With thetaALT NaN its REF score is still finite, and the
            // checks below would not hold for it.
            if (e.row == 1) continue;
            EXPECT_TRUE(std::isnan(pass.last(0).pathScore[stateRef]));
            EXPECT_EQ(std::isnan(pass.last(0).pathScore[stateAlt]), !nanRef);
        }
        testing::internal::GetCapturedStdout();
        // The finite scores and every predecessor are those of the reference.
        expectChainFollowsTheReference(pass, 0, entries, m);
    }
}

TEST(AddViNode, FiniteTiesGoToAlt) {
    // Previous scores chosen so that the two candidates of one state are the
    // same two terms added in the other order, hence exactly equal.
    const auto [w, v] = transitionLogs(1000, 3000, 0.1);
    struct Case {
        double previousRef, previousAlt;
        ViState fromRef, fromAlt;
    };
    // a = w + v against b = v + w; then c = v + w against d = w + v.
    for (const Case& c : {Case{w, v, stateAlt, stateAlt}, Case{v, w, stateRef, stateAlt}}) {
        SCOPED_TRACE(c.previousRef);
        Pass pass(1);
        // The node is built by hand because a first node made by the forward step would get its
        // scores from an emission, which could not be set to exactly w and v.
        tx::ViNode previous{};
        previous.pos = 1000;
        previous.cRef = 1;
        previous.snpRow = 1;
        previous.pathScore[stateRef] = c.previousRef;
        previous.pathScore[stateAlt] = c.previousAlt;
        previous.pathState[stateRef] = stateN;
        previous.pathState[stateAlt] = stateN;
        previous.state = stateN;
        previous.previous = tx::noNode;
        // The node's id and the count are both set, as an ordinary add would have left them, so
        // that the next add continues the cell and does not start it.
        pass.cells[0].lastNode = pass.store.append(previous);
        pass.cells[0].nNodes = 1;

        testing::internal::CaptureStdout();
        pass.add(0, {2, 3000, 2, 2});
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        const tx::ViNode& node = pass.last(0);
        EXPECT_EQ(node.pathState[stateRef], c.fromRef);
        EXPECT_EQ(node.pathState[stateAlt], c.fromAlt);
        const Step want = expectedStep(previous.pathScore, 1000, 3000, 2, 2, defaults);
        EXPECT_TRUE(sameDouble(node.pathScore[stateRef], want.score[stateRef]));
        EXPECT_TRUE(sameDouble(node.pathScore[stateAlt], want.score[stateAlt]));
        // The store hands out consecutive ids, so the node appended just before this one is the
        // expected predecessor.
        EXPECT_EQ(node.previous, pass.cells[0].lastNode - 1);
    }
}

TEST(AddViNode, SingleEntryMakesAFirstNodeOnly) {
    Pass pass(1);
    testing::internal::CaptureStdout();
    // The row number is 5 although this is the cell's first node: snpRow keeps the row of the
    // matrix and does not count the nodes of the cell.
    pass.add(0, {5, 777, 4, 3});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "first node to 0\n");
    const tx::ViNode& node = pass.last(0);
    const auto e = emission(4, 3, defaults);
    EXPECT_TRUE(sameDouble(node.pathScore[stateRef], e[stateRef] + logHalf()));
    EXPECT_TRUE(sameDouble(node.pathScore[stateAlt], e[stateAlt] + logHalf()));
    EXPECT_EQ(node.pathState[stateRef], stateN);
    EXPECT_EQ(node.pathState[stateAlt], stateN);
    EXPECT_EQ(node.state, stateN);
    EXPECT_EQ(node.previous, tx::noNode);
    EXPECT_EQ(node.pos, 777);
    EXPECT_EQ(node.cRef, 4);
    EXPECT_EQ(node.cAlt, 3);
    EXPECT_EQ(node.snpRow, 5);
    EXPECT_EQ(pass.cells[0].nNodes, 1);
}

TEST(AddViNode, CellsAreIndependentAndAnnouncedOncePerChromosome) {
    const std::vector<Entry> cellZero = {{1, 100, 2, 0}, {3, 300, 0, 3}, {4, 400, 1, 4}};
    const std::vector<Entry> cellThree = {{1, 100, 0, 2}, {2, 200, 5, 0}, {4, 400, 3, 3}};

    // Each sequence is first run in a pass of its own, which gives the chains that the interleaved
    // run has to reproduce.
    Pass alone(1), aloneThree(1);
    testing::internal::CaptureStdout();
    for (const Entry& e : cellZero)
        alone.add(0, e);
    for (const Entry& e : cellThree)
        aloneThree.add(0, e);
    testing::internal::GetCapturedStdout();

    // Cell 3 comes first at the shared first SNP; cells 1 and 2 get nothing.
    Pass mixed(4);
    testing::internal::CaptureStdout();
    // The six nodes get the store ids 0 to 5 in this order, so cell 3 owns 0, 2 and 5 and cell 0
    // owns 1, 3 and 4. Each chain has to skip the other cell's nodes through its previous links.
    // The announcements follow the order of arrival, not the cell index.
    mixed.add(3, cellThree[0]);
    mixed.add(0, cellZero[0]);
    mixed.add(3, cellThree[1]);
    mixed.add(0, cellZero[1]);
    mixed.add(0, cellZero[2]);
    mixed.add(3, cellThree[2]);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "first node to 3\nfirst node to 0\n");
    EXPECT_EQ(mixed.cells[1].nNodes, 0);
    EXPECT_EQ(mixed.cells[2].nNodes, 0);
    EXPECT_EQ(mixed.cells[0].nNodes, 3);
    EXPECT_EQ(mixed.cells[3].nNodes, 3);
    {
        SCOPED_TRACE("cell 0");
        expectSameChains(mixed.chain(0), alone.chain(0));
    }
    {
        SCOPED_TRACE("cell 3");
        expectSameChains(mixed.chain(3), aloneThree.chain(0));
    }

    // The next chromosome starts from empty cells and announces them again.
    Pass next(4);
    testing::internal::CaptureStdout();
    next.add(0, cellZero[0]);
    next.add(0, cellZero[1]);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "first node to 0\n");
}

TEST(AddViNodeDeathTest, PositionLowerThanTheCellsLastNodeStopsTheRun) {
    // The statement runs in a child process, so its exit does not end the test program. The
    // pattern is matched against standard error, which leaves the first-node lines on standard
    // output out of the match.
    EXPECT_EXIT(
        {
            Pass pass(2);
            pass.add(1, {1, 5000, 2, 0});
            pass.add(0, {2, 4000, 2, 0}); // another cell: in order
            pass.add(1, {2, 4000, 1, 1});
        },
        testing::ExitedWithCode(1), "^Wrong order of snps\n$");
}

// ---- traceback -----------------------------------------------------------

struct NodeGiven {
    // The score and from arrays are indexed by state, REF first. What is given as from for the
    // first node is ignored, because makeCell puts stateN there.
    int64_t row;
    double score[2];
    ViState from[2];
};

// Chains the nodes of one cell into the store, first node first.
tx::SpermViNodes makeCell(tx::ViNodeStore& store, const std::vector<NodeGiven>& nodes) {
    tx::SpermViNodes cell;
    for (const NodeGiven& given : nodes) {
        tx::ViNode node{};
        // Positions only have to rise with the row here, since the path is decoded from scores and
        // back-pointers alone.
        node.pos = given.row * 100;
        node.cRef = 1;
        node.cAlt = 1;
        node.snpRow = given.row;
        node.pathScore[0] = given.score[0];
        node.pathScore[1] = given.score[1];
        node.pathState[0] = cell.nNodes == 0 ? stateN : given.from[0];
        node.pathState[1] = cell.nNodes == 0 ? stateN : given.from[1];
        // A provisional value that the traceback has to overwrite. The tests read it afterwards to
        // see which state was decoded.
        node.state = cell.nNodes == 0 ? stateN : stateRef;
        node.previous = cell.lastNode;
        cell.lastNode = store.append(node);
        ++cell.nNodes;
    }
    return cell;
}

// Runs the traceback of each (cellIndex, cell) into a fresh file and returns
// what the file holds.
std::string traceBack(tx::ViNodeStore& store,
                      const std::vector<std::pair<int64_t, tx::SpermViNodes>>& cells) {
    // The store is passed as non-const because the traceback writes the decoded state into its
    // nodes. The cells go into one file in the order given, and the file is finished before it is
    // read.
    const txtest::ScratchDir dir;
    const std::string path = dir.file("states.mtx");
    tx::MtxFile out;
    EXPECT_TRUE(out.open(path));
    for (const auto& [index, cell] : cells)
        tx::traceBackCell(index, cell, store, out);
    out.finish();
    return txtest::readBytes(path);
}

TEST(TraceBackCell, ThreeNodeWorkedExample) {
    tx::ViNodeStore store;
    // The back-pointers that the path does not use point the other way, so
    // reading the wrong one shows.
    const tx::SpermViNodes cell = makeCell(store, {
                                                      {4, {-3.0, -9.0}, {stateN, stateN}},
                                                      {7, {-9.0, -8.0}, {stateRef, stateAlt}},
                                                      {9, {-20.5, -18.25}, {stateAlt, stateRef}},
                                                  });
    // Row 9 ends in ALT because -18.25 beats -20.5. Its ALT back-pointer names REF for row 7,
    // whose REF back-pointer names REF for row 4. A line holds the row, the cell index plus one
    // and the state's code, so cell 2 appears as column 3.
    EXPECT_EQ(traceBack(store, {{2, cell}}), "9 3 2\n7 3 1\n4 3 1\n");
    EXPECT_EQ(store[2].state, stateAlt);
    EXPECT_EQ(store[1].state, stateRef);
    EXPECT_EQ(store[0].state, stateRef);
}

TEST(TraceBackCell, FinalStateNeedsAStrictlyGreaterRefScore) {
    struct Case {
        double ref, alt;
        const char* line;
    };
    for (const Case& c :
         {Case{-1.0, -2.0, "6 1 1\n"}, Case{-2.0, -1.0, "6 1 2\n"}, Case{-1.5, -1.5, "6 1 2\n"},
          Case{-inf, -inf, "6 1 2\n"}, Case{nan, -1.0, "6 1 2\n"}, Case{-1.0, nan, "6 1 2\n"},
          Case{-inf, -5.0, "6 1 2\n"}, Case{-5.0, -inf, "6 1 1\n"}, Case{0.0, -0.0, "6 1 2\n"}}) {
        SCOPED_TRACE(testing::Message() << c.ref << " vs " << c.alt);
        tx::ViNodeStore store;
        const tx::SpermViNodes cell = makeCell(store, {{6, {c.ref, c.alt}, {stateN, stateN}}});
        EXPECT_EQ(traceBack(store, {{0, cell}}), c.line);
        // The code is the fifth character of the expected line, because row and column have one
        // digit each here.
        EXPECT_EQ(store[0].state, c.line[4] == '1' ? stateRef : stateAlt);
    }
}

TEST(TraceBackCell, LinesRunFromTheLastNodeToTheFirst) {
    tx::ViNodeStore store;
    // Decoded REF, ALT, REF: every back-pointer on the path is followed.
    const tx::SpermViNodes switching = makeCell(store, {
                                                           {3, {0, 0}, {stateN, stateN}},
                                                           {5, {0, 0}, {stateAlt, stateRef}},
                                                           {8, {-1.0, -4.0}, {stateAlt, stateRef}},
                                                       });
    const tx::SpermViNodes empty;
    const tx::SpermViNodes two = makeCell(store, {
                                                     {1, {0, 0}, {stateN, stateN}},
                                                     {2, {-7.0, -6.0}, {stateRef, stateAlt}},
                                                 });
    // Row 8 ends in REF, its REF back-pointer gives ALT for row 5, and the ALT back-pointer there
    // gives REF for row 3. The zero scores of earlier nodes play no part, as only the last node's
    // scores are compared. The empty cell writes no line, yet the cell after it still gets column
    // 3 from its index.
    EXPECT_EQ(traceBack(store, {{0, switching}, {1, empty}, {2, two}}), "8 1 1\n5 1 2\n3 1 1\n"
                                                                        "2 3 2\n1 3 2\n");
    // The decoded states are left in the nodes, in the order they were made.
    const std::vector<ViState> states = {stateRef, stateAlt, stateRef, stateAlt, stateAlt};
    // Ids 0 to 2 belong to the first cell and 3 and 4 to the third, since the cell without nodes
    // took none from the store.
    for (uint32_t id = 0; id < states.size(); ++id)
        EXPECT_EQ(store[id].state, states[id]) << "node " << id;
}

TEST(TraceBackCell, CellWithoutNodesWritesNothing) {
    tx::ViNodeStore store;
    EXPECT_EQ(traceBack(store, {{0, tx::SpermViNodes{}}, {5, tx::SpermViNodes{}}}), "");
}

TEST(TraceBackCell, DecodesTheForwardPass) {
    // The two-node example: REF wins at the end and REF is its predecessor.
    Pass pass(2);
    testing::internal::CaptureStdout();
    pass.add(1, {1, 1000, 2, 0});
    pass.add(1, {2, 2000, 1, 1});
    // A strong ALT run after strong REF evidence: decoded REF then ALT.
    pass.add(0, {1, 1000, 9, 0});
    // Switching into ALT here costs about 13.8, far less than the loss from explaining nine ALT
    // reads as REF. The best path to ALT therefore comes from REF at row 2 and stays in ALT at row
    // 4. No entry was added for row 3, so no line is written for it.
    pass.add(0, {2, 2000, 0, 9});
    pass.add(0, {4, 2500, 0, 9});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(traceBack(pass.store, {{0, pass.cells[0]}, {1, pass.cells[1]}}),
              "4 1 2\n2 1 2\n1 1 1\n"
              "2 2 1\n1 2 1\n");
    // The lambda reads the nodes when it is called, so it must be called after the traceback has
    // stored the decoded states. The chain gives them first node first, the reverse of the order
    // in the file.
    const auto states = [&pass](int64_t cell) {
        std::vector<ViState> out;
        for (const tx::ViNode& node : pass.chain(cell))
            out.push_back(node.state);
        return out;
    };
    EXPECT_EQ(states(0), (std::vector<ViState>{stateRef, stateAlt, stateAlt}));
    EXPECT_EQ(states(1), (std::vector<ViState>{stateRef, stateRef}));
}

} // namespace
