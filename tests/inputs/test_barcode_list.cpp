// Reading the barcode list: which lines become cells, with which index, and
// how an unreadable file stops the run.
#include "barcode_index.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using txtest::readBytes;
using txtest::ScratchDir;
using txtest::shellQuoted;
using txtest::tool;
using txtest::writeBytes;

struct ListCase {
    const char* name;
    std::string content;
    std::vector<std::string> cells;  // in index order
    std::vector<std::string> absent; // texts that must not be cells
};

// The whole index: size, each barcode's index and the barcode at each index.
void expectCells(const tx::BarcodeIndex& index, const std::vector<std::string>& cells) {
    ASSERT_EQ(index.size(), static_cast<int64_t>(cells.size()));
    for (size_t i = 0; i < cells.size(); ++i) {
        EXPECT_EQ(index.find(cells[i]), static_cast<int64_t>(i)) << "barcode '" << cells[i] << "'";
        EXPECT_EQ(index.barcode(static_cast<int64_t>(i)), cells[i]);
    }
}

const std::vector<ListCase> listCases = {
    {"repeats keep their first index", "A\nB\nA\nC\n", {"A", "B", "C"}, {}},
    {"hash lines skipped anywhere", "#head\nA\n#mid\nB\n#", {"A", "B"}, {"#head", "#mid", "#"}},
    {"hash after a blank is a barcode", " #x\nA\n", {" #x", "A"}, {"#x"}},
    {"first line without hash is a cell",
     "barcode\nAAAC-1\nCCCG-1\n",
     {"barcode", "AAAC-1", "CCCG-1"},
     {}},
    {"empty line ends the list", "A\n\nB\nC\n", {"A"}, {"B", "C", ""}},
    {"final empty line changes nothing", "A\nB\n\n", {"A", "B"}, {""}},
    {"CRLF line ends dropped", "A\r\nB\r\n", {"A", "B"}, {"A\r", "B\r"}},
    {"line of a lone CR ends the list", "A\r\n\r\nB\r\n", {"A"}, {"B", "\r"}},
    {"last line without line end", "A\nB", {"A", "B"}, {}},
    {"trailing blank and second column kept",
     "A \nB\tgroup1\nC\n",
     {"A ", "B\tgroup1", "C"},
     {"A", "B", "group1"}},
    {"case kept, exact text only", "aaac-1\nAAAC-1\n", {"aaac-1", "AAAC-1"}, {"Aaac-1"}},
    {"empty file", "", {}, {""}},
    {"first line empty", "\nA\nB\n", {}, {"A", "B"}},
    {"only hash lines", "#a\n#b\n", {}, {"#a", "#b"}},
};

TEST(BarcodeList, LinesToCells) {
    ScratchDir dir;
    for (const ListCase& c : listCases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("barcodes.txt");
        writeBytes(path, c.content);
        tx::BarcodeIndex index = tx::readBarcodeList(path);
        expectCells(index, c.cells);
        for (const std::string& text : c.absent)
            EXPECT_EQ(index.find(text), -1) << "'" << text << "' should not be a cell";
    }
}

// htslib tells the compression from the content, so the file names say nothing.
TEST(BarcodeList, GzipAndBgzfGiveTheSameIndexAsPlainText) {
    ScratchDir dir;
    const std::string content = "#cells\nTTTA-1\r\nAAAC-1\r\nTTTA-1\r\nGG GT \r\n#end\r\nCCCG-1";
    const std::vector<std::string> cells = {"TTTA-1", "AAAC-1", "GG GT ", "CCCG-1"};
    std::string plain = dir.file("plain.txt");
    writeBytes(plain, content);
    std::string gz = dir.file("gzip.txt");
    std::string bgzf = dir.file("bgzf.tsv");
    tool("gzip -c " + shellQuoted(plain) + " > " + shellQuoted(gz));
    tool("bgzip -c " + shellQuoted(plain) + " > " + shellQuoted(bgzf));
    for (const std::string& path : {gz, bgzf})
        ASSERT_EQ(readBytes(path).substr(0, 2), "\x1f\x8b") << path << " is not compressed";
    for (const std::string& path : {plain, gz, bgzf}) {
        SCOPED_TRACE(path);
        expectCells(tx::readBarcodeList(path), cells);
    }
}

// The table starts with room for 1024 barcodes; a longer list must keep growing.
TEST(BarcodeList, ListLongerThanTheInitialRoom) {
    ScratchDir dir;
    std::vector<std::string> cells;
    std::string content;
    for (int i = 0; i < 3000; ++i) {
        cells.push_back("CELL" + std::to_string(i) + "-1");
        content += cells.back() + "\n";
        if (i % 7 == 0) content += cells[static_cast<size_t>(i / 2)] + "\n"; // an earlier repeat
    }
    std::string path = dir.file("many.txt");
    writeBytes(path, content);
    expectCells(tx::readBarcodeList(path), cells);
}

class BarcodeListStops : public testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    ScratchDir dir;
};

TEST_F(BarcodeListStops, UnopenableFileNamesItAndTheSystemError) {
    std::string missing = dir.file("no-such-barcodes.tsv");
    EXPECT_EXIT(tx::readBarcodeList(missing), testing::ExitedWithCode(1),
                "no-such-barcodes\\.tsv.*No such file or directory");
}

// A compressed list cut short is a read error, not an end of file: the list
// must not end silently with part of the cells. htslib reports a BGZF file cut
// between blocks as an ordinary end of file, so both kinds are checked; the
// BGZF one, having lost its end-of-file block, is refused at open.
TEST_F(BarcodeListStops, CompressedListCutShort) {
    std::string plain = dir.file("long.txt");
    std::string content;
    for (int i = 0; i < 20000; ++i)
        content += "BC" + std::to_string(1000000 + i) + "\n";
    writeBytes(plain, content);
    for (const std::string compressor : {"gzip", "bgzip"}) {
        SCOPED_TRACE(compressor);
        std::string gz = dir.file(compressor + "-long.txt.gz");
        tool(compressor + " -c " + shellQuoted(plain) + " > " + shellQuoted(gz));
        std::string whole = readBytes(gz);
        std::string cut = dir.file(compressor + "-cut.txt.gz");
        writeBytes(cut, whole.substr(0, whole.size() / 2));
        const std::string expected =
            compressor == std::string("gzip")
                ? "error reading barcode file '.*-cut\\.txt\\.gz'"
                : "could not open barcode file '.*-cut\\.txt\\.gz'\\. Its BGZF end-of-file "
                  "block is missing";
        EXPECT_EXIT(tx::readBarcodeList(cut), testing::ExitedWithCode(1), expected);
    }
}

} // namespace
