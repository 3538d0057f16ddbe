// The main procedure: options, readers, one pass per chromosome item, close.
#include "tarvenix.h"

#include "bam_reader.h"
#include "barcode_index.h"
#include "bind_hts.h"
#include "bind_rmath.h"
#include "chrom_pass.h"
#include "command_line.h"
#include "errors.h"
#include "options.h"
#include "progress.h"
#include "vcf_reader.h"
#include "version_check.h"

#include <exception>
#include <new>

namespace tx {
void tarvenix(const std::vector<std::string>& args) {
    const RunOptions options = readRunOptions(parseOrExit(args));
    printProgress(qualityLine(options));
    printProgress(formatChromosomeList(options.chroms));

    BamReader bam;
    if (!open(bam, options.bamPath, options.threads)) stopRun("couldn't open input bam", 1);
    VcfReader vcf;
    if (!open(vcf, options.vcfPath, options.threads)) stopRun("couldn't open: vcff", 1);
    const BarcodeIndex barcodes = readBarcodeList(options.barcodePath);
    printProgress("fetch given SNPs in " + std::to_string(barcodes.size()) + "  single cells");

    int64_t failedQueries = 0;
    for (const std::string& chrom : options.chroms)
        failedQueries += runChromosomePass(options, bam, vcf, barcodes, chrom);

    close(bam);
    close(vcf);
    // Every output has been written, but counts are missing where the BAM
    // could not be read: no script may take this for a good run.
    if (failedQueries > 0)
        stopRun("error: " + std::to_string(failedQueries) +
                    " BAM queries failed; the counts at their SNPs are incomplete",
                1);
}

int runProgram(const std::vector<std::string>& args) {
    // Binding comes first because the version check below already calls through hts::api().
    hts::bind();
    rmath::bind();
    try {
        checkHtsVersion(hts::api().hts_version());
        tarvenix(args);
    } catch (const UnhandledError& error) {
        // UnhandledError also derives from std::exception, so it must be caught before the general
        // handler, which would replace its kind with "Exception".
        reportUnhandled(error);
        return 1;
    } catch (const std::bad_alloc&) {
        reportUnhandled(UnhandledError("out of memory", kind::outOfMemory));
        return 1;
    } catch (const std::exception& error) {
        reportUnhandled(UnhandledError(error.what(), kind::other));
        return 1;
    }
    return 0;
}

} // namespace tx
