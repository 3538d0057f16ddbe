// One pass over a chromosome item: counts, matrices, Viterbi pass, state matrix and segments.
#include "chrom_pass.h"

#include "checks.h"
#include "errors.h"
#include "mtx_file.h"
#include "out_file.h"
#include "segments.h"
#include "snp_counter.h"
#include "variants.h"
#include "viterbi.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace tx {
namespace {

// Owns the five outputs of one chromosome. When an exception leaves the pass early, the members'
// destructors close whatever is still open.
struct PassFiles {
    OutFile annotation;
    MtxFile total, alt, state;
    OutFile segments;
};

// A template because OutFile and MtxFile share open() but no base class. stopRun does not return,
// so the caller goes on only with an open file.
template <class File> void openOrStop(File& file, const std::string& path) {
    if (!file.open(path)) stopRun("cannot open file stream: " + path, 1);
}

// The caller lends `line` so that its storage is reused from one SNP to the next.
void writeAnnotationLine(OutFile& file, std::string& line, const bcf1_t& record) {
    line.clear();
    // A signed 64-bit number needs at most 20 characters, so to_chars cannot run out of room and
    // its error code is not looked at.
    char digits[24];
    line.append(digits, std::to_chars(digits, digits + sizeof digits, POS(record)).ptr);
    line += '\t';
    // Only the first base is kept: a REF of "ACG" is written as "A".
    line += REF(record).substr(0, 1);
    line += '\t';
    line += ALT(record, 0).substr(0, 1);
    line += '\n';
    file.write(line);
}

} // namespace

// Counts are streamed to the matrices while the VCF is read, and each cell's nodes are kept in
// memory. The state matrix and segments follow from those nodes, and the size lines come last,
// when the counts are final.
int64_t runChromosomePass(const RunOptions& options, BamReader& bam, VcfReader& vcf,
                          const BarcodeIndex& barcodes, const std::string& chrom) {
    const int64_t nCells = barcodes.size();
    int64_t snpRow = 0;
    int64_t nEntries = 0;
    std::vector<SpermViNodes> cells(static_cast<size_t>(nCells));
    ViNodeStore store;
    const ModelParams model{options.thetaREF, options.thetaALT, options.cmPmb};

    PassFiles files;
    const std::string base = options.outPrefix + chrom;
    openOrStop(files.annotation, base + "_snpAnnot.txt");
    openOrStop(files.total, base + "_totalCount.mtx");
    openOrStop(files.alt, base + "_altCount.mtx");
    openOrStop(files.state, base + "_vi.mtx");
    openOrStop(files.segments, base + "_viSegInfo.txt");

    for (MtxFile* mtx : {&files.total, &files.alt, &files.state})
        mtx->writeHeader();
    files.annotation.write("POS\tREF\tALT\n");

    SnpCounter counter(bam, barcodes, options.minMAPQ, options.baseq, chrom);
    std::string annotationLine;
    query(vcf, chrom, [&](const bcf1_t& record) {
        if (nALT(record) != 1) return;
        const SnpCellCounts& counts = counter.count(record);
        if (counts.empty()) return;
        // The row is taken before the depth filter, so a SNP whose cells are all filtered out
        // still has its annotation line and an empty matrix row. Annotation data line n thus
        // always describes matrix row n.
        snpRow = addChecked(snpRow, 1);
        writeAnnotationLine(files.annotation, annotationLine, record);
        const int64_t pos = POS(record);
        for (const SnpCellCounts::Entry& entry : counts.entries()) {
            const int64_t total = addChecked(entry.count.cref, entry.count.calt);
            // Both bounds are exclusive: with the defaults 1 and 10, totals from 2 to 9 are kept.
            if (!(options.minDP < total && total < options.maxDP)) continue;
            // Cell indexes start at 0, matrix columns at 1.
            const int64_t column = entry.cellIndex + 1;
            files.total.writeEntry(snpRow, column, total);
            files.alt.writeEntry(snpRow, column, entry.count.calt);
            nEntries = addChecked(nEntries, 1);
            addViNode(cells, store, entry.cellIndex, snpRow, pos, entry.count.cref,
                      entry.count.calt, model);
        }
    });

    for (int64_t cellIndex = 0; cellIndex < nCells; ++cellIndex) {
        const SpermViNodes& cell = cells[static_cast<size_t>(cellIndex)];
        traceBackCell(cellIndex, cell, store, files.state);
        writeSegments(cellIndex, cell, store, model, files.segments);
    }

    // Built before any file is repositioned, because it throws when the counts do not fit the
    // reserved field.
    const std::string size = mtxSizeLine(snpRow, nCells, nEntries);
    files.total.seekToSizeField();
    files.state.seekToSizeField();
    files.alt.seekToSizeField();
    files.alt.writeSizeLine(size);
    files.state.writeSizeLine(size);
    files.total.writeSizeLine(size);

    // Closing explicitly turns a failed flush or close into an error; the destructor would ignore
    // it.
    files.annotation.finish();
    files.total.finish();
    files.alt.finish();
    files.state.finish();
    files.segments.finish();
    return counter.failedQueries();
}

} // namespace tx
