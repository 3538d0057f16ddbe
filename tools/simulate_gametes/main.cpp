// simulate_gametes: writes a synthetic single-gamete sequencing data set with a
// known truth of crossovers, to check tarvenix's accuracy and to benchmark it.
//
// Model: per chromosome a random reference; heterozygous SNPs between two
// parental haplotypes (A carries REF, B carries ALT); every gamete is, per
// chromosome, a mosaic of A and B switching at a Poisson number of crossovers
// at uniform positions; each gamete gets sparse reads drawn from its own mosaic
// (plus sequencing errors) and tagged with its barcode in CB:Z.  A fraction of
// reads are "special" (duplicates, low MAPQ, unmapped but placed, secondary,
// supplementary, without CB, with a barcode not in the list) so that read
// filters matter.  On request a fraction of reads is split by one long
// reference skip (N), as spliced RNA reads are.
//
// Output is deterministic for a given seed and set of options, whatever the
// number of threads: all randomness comes from std::mt19937_64 (whose output
// sequence the C++ standard fixes) and a per-read splitmix64, with our own
// integer-based distribution code.
#include "options.h"
#include "simulator.h"

#include <exception>

int main(int argc, char** argv) {
    const sim::Options options = sim::parse_options(argc, argv);
    try {
        sim::simulate(options);
    } catch (const std::exception& e) {
        sim::die(e.what());
    }
    return 0;
}
