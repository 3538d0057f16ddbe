// simulate_gametes: the command line.
#include "options.h"

#include <getopt.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <unordered_set>

namespace sim {

// The stream is a parameter because the text serves two callers: -h prints it to standard output
// and exits with 0, while a bad option prints it to standard error and exits with 2. The defaults
// in square brackets are plain text, not read from Options, so a changed default must be edited
// here as well. The whole text is the format string of fprintf, so a percent sign added to it must
// be doubled.
void usage(FILE* f) {
    std::fprintf(
        f, "Usage: simulate_gametes [options]\n"
           "\n"
           "Simulates single-gamete sequencing reads with a known truth of crossovers.\n"
           "Haplotype A carries the REF allele of every SNP, haplotype B the ALT allele;\n"
           "each gamete's chromosome is a mosaic of A and B.\n"
           "\n"
           "Output (in DIR, file names start with NAME):\n"
           "  NAME.bam, NAME.bam.bai     coordinate-sorted reads, cell barcode in CB:Z\n"
           "  NAME.vcf.gz, .vcf.gz.tbi   the SNPs (no sample columns)\n"
           "  NAME.bcf, NAME.bcf.csi     the same SNPs as BCF (with --bcf)\n"
           "  NAME.fa, NAME.fa.fai       the reference (with --fasta)\n"
           "  NAME_barcodes.txt          one barcode per line; barcode line i (0-based, not\n"
           "                             counting a '#' comment line) is cell i\n"
           "  NAME_truth.tsv             per cell and chromosome: haplotype at the start\n"
           "                             and crossover positions (see below)\n"
           "  NAME_summary.txt           key=value counts of what was written\n"
           "\n"
           "Options:\n"
           "  -o, --out-dir DIR        output directory, created if needed [sim_out]\n"
           "  -p, --prefix NAME        file name prefix [sim]\n"
           "  -s, --seed N             random seed [1]\n"
           "  -c, --chroms LIST        comma-separated chromosome names [1,2,3]\n"
           "  -l, --lengths LIST       chromosome lengths in bp: one for all, or one per\n"
           "                           chromosome [1000000]\n"
           "  -n, --cells N            number of gametes (cells) [50]\n"
           "      --snp-spacing BP     mean distance between SNPs; gaps are uniform in\n"
           "                           1..2*BP-1 [500]\n"
           "  -d, --depth X            mean depth per base of one cell (all reads) [0.3]\n"
           "      --depth-spread F     each cell's depth is X times a factor uniform in\n"
           "                           [1-F, 1+F] [0.5]\n"
           "      --read-len MIN-MAX   read length range [100-150]\n"
           "  -e, --error-rate P       base error probability added to the one its quality\n"
           "                           implies (10^(-Q/10)); qualities range over 2..40 [0.002]\n"
           "      --special-frac F     fraction of special reads, split evenly among: copies\n"
           "                           flagged duplicate (0x400, added next to the original),\n"
           "                           MAPQ 0..19, unmapped (0x4) but placed, secondary (0x100),\n"
           "                           supplementary (0x800, hard-clipped), no CB (CR:Z only),\n"
           "                           CB not in the barcode list [0.05]\n"
           "      --cigar-frac F       fraction of other reads with soft clips and/or a 1-3 bp\n"
           "                           insertion or deletion [0.1]\n"
           "      --skip-frac F        fraction of reads (supplementary ones excepted) split by\n"
           "                           one reference skip (N), like spliced RNA reads; such a\n"
           "                           read has no clip or indel [0]\n"
           "      --skip-len MIN-MAX   length range of those skips in bp [10000-100000]\n"
           "      --crossovers MEAN    mean (Poisson) number of crossovers per chromosome of\n"
           "                           a gamete [1.0]\n"
           "      --min-co-gap BP      minimum distance between two crossovers of one\n"
           "                           chromosome (crossover interference) [0]\n"
           "      --foreign-barcodes N number of barcodes used by reads but absent from the\n"
           "                           barcode file [20]\n"
           "      --barcode-comment    start the barcode file with a '#' comment line\n"
           "      --bcf                also write BCF with CSI index\n"
           "      --fasta              also write the reference as FASTA with .fai\n"
           "  -t, --threads N          compression threads [4]\n"
           "  -h, --help               this help\n"
           "      --version            print the version\n"
           "\n"
           "Reads: ordinary reads, secondary and supplementary ones carry the gamete's own\n"
           "haplotype; reads with MAPQ < 20, unmapped ones and reads without CB carry the\n"
           "other haplotype (so counting them visibly hurts); reads with a foreign barcode\n"
           "carry a random one.  Ordinary MAPQ is 60 or 20..59.\n"
           "\n"
           "Truth table columns (tab-separated, header line first, '#' lines are comments):\n"
           "  cell       0-based cell index (line of the barcode file, comment excluded)\n"
           "  barcode    the cell's barcode\n"
           "  chrom      chromosome name\n"
           "  start_hap  haplotype at the chromosome start: A (REF) or B (ALT)\n"
           "  n_co       number of crossovers\n"
           "  positions  comma-separated ascending 1-based positions, '.' if none; a\n"
           "             crossover at P means bases < P are on the previous haplotype and\n"
           "             bases >= P on the next one.  Crossovers lie between the first and\n"
           "             last SNP of the chromosome.\n");
}

// Ends the process with status 2, the same status a bad option gives. Since it never returns, the
// parsers below can call it in the middle of a check and go on as if the check had passed.
// std::exit does not unwind the stack, so destructors of the callers' local objects do not run.
[[noreturn]] void die(const std::string& msg) {
    std::fprintf(stderr, "simulate_gametes: %s\n", msg.c_str());
    std::exit(2);
}

// Keeps empty fields, so that a caller can refuse them: "1,,2" gives "1", "" and "2". An empty
// string gives no fields at all, not one empty field.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep))
        out.push_back(cur);
    // getline reports no field after a final separator: for "1,2," the loop yields "1" and "2"
    // only. The missing empty field is added here, so a trailing comma shows up as an empty item
    // instead of passing unnoticed.
    if (!s.empty() && s.back() == sep) out.emplace_back();
    return out;
}

// Both bounds are inclusive, and the whole string must be the number. Callers rely on the range
// when they narrow the result to int.
int64_t parse_int(const std::string& s, const char* what, int64_t lo, int64_t hi) {
    // strtoll sets errno on overflow but never clears it, so a value left by an earlier call would
    // make a good number look bad.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    // The empty string needs its own test: strtoll then leaves end at the terminating zero, just
    // as after a complete number, and returns 0. For "12x" end stops at the x. A number too large
    // for long long is caught through errno.
    if (s.empty() || *end != '\0' || errno != 0 || v < lo || v > hi)
        die(std::string("invalid ") + what + " '" + s + "' (want an integer in " +
            std::to_string(lo) + ".." + std::to_string(hi) + ")");
    return v;
}

// Separate from parse_int because a seed may use the full unsigned 64-bit range, 0 included, which
// a signed result could not hold.
uint64_t parse_u64(const std::string& s, const char* what) {
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 10);
    // strtoull accepts a minus sign and wraps the value, so "-1" would become 18446744073709551615
    // without the test of the first character.
    if (s.empty() || s[0] == '-' || *end != '\0' || errno != 0)
        die(std::string("invalid ") + what + " '" + s + "'");
    return v;
}

double parse_double(const std::string& s, const char* what, double lo, double hi) {
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // The range test is written as a negated conjunction because strtod also accepts "nan". Both
    // comparisons are false for it, so it is refused, whereas v < lo || v > hi would let it
    // through. "inf" fails against the upper bound.
    if (s.empty() || *end != '\0' || errno != 0 || !(v >= lo && v <= hi))
        die(std::string("invalid ") + what + " '" + s + "' (want a number in " +
            std::to_string(lo) + ".." + std::to_string(hi) + ")");
    return v;
}

// Starts from the defaults in Options and overwrites them as options are met, so the last use of a
// repeated option wins. Checks on a single value happen inside the loop; those that relate several
// options wait until after it, since options may come in any order. It returns only when every
// check has passed; otherwise the process ends here.
Options parse_options(int argc, char** argv) {
    Options o;
    enum {
        // Codes for options without a short letter. They start above any character value so that
        // they cannot collide with the letters in the switch.
        OPT_SNP_SPACING = 1000,
        OPT_DEPTH_SPREAD,
        OPT_READ_LEN,
        OPT_SPECIAL,
        OPT_CIGAR,
        OPT_SKIP_FRAC,
        OPT_SKIP_LEN,
        OPT_CROSSOVERS,
        OPT_MIN_CO_GAP,
        OPT_FOREIGN,
        OPT_BC_COMMENT,
        OPT_BCF,
        OPT_FASTA,
        OPT_VERSION
    };
    // With a null third field, getopt_long returns the fourth, which is the switch label. A new
    // option needs a row here, a case below and a line in usage; one with a short letter also goes
    // into the option string of the getopt_long call, followed by a colon if it takes an argument.
    // The row of zeros ends the table and must stay last.
    static const option longopts[] = {
        {"out-dir", required_argument, nullptr, 'o'},
        {"prefix", required_argument, nullptr, 'p'},
        {"seed", required_argument, nullptr, 's'},
        {"chroms", required_argument, nullptr, 'c'},
        {"lengths", required_argument, nullptr, 'l'},
        {"cells", required_argument, nullptr, 'n'},
        {"snp-spacing", required_argument, nullptr, OPT_SNP_SPACING},
        {"depth", required_argument, nullptr, 'd'},
        {"depth-spread", required_argument, nullptr, OPT_DEPTH_SPREAD},
        {"read-len", required_argument, nullptr, OPT_READ_LEN},
        {"error-rate", required_argument, nullptr, 'e'},
        {"special-frac", required_argument, nullptr, OPT_SPECIAL},
        {"cigar-frac", required_argument, nullptr, OPT_CIGAR},
        {"skip-frac", required_argument, nullptr, OPT_SKIP_FRAC},
        {"skip-len", required_argument, nullptr, OPT_SKIP_LEN},
        {"crossovers", required_argument, nullptr, OPT_CROSSOVERS},
        {"min-co-gap", required_argument, nullptr, OPT_MIN_CO_GAP},
        {"foreign-barcodes", required_argument, nullptr, OPT_FOREIGN},
        {"barcode-comment", no_argument, nullptr, OPT_BC_COMMENT},
        {"bcf", no_argument, nullptr, OPT_BCF},
        {"fasta", no_argument, nullptr, OPT_FASTA},
        {"threads", required_argument, nullptr, 't'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, OPT_VERSION},
        {nullptr, 0, nullptr, 0}};
    int c;
    while ((c = getopt_long(argc, argv, "o:p:s:c:l:n:d:e:t:h", longopts, nullptr)) != -1) {
        // optarg is null for options without an argument, and a std::string must not be built from
        // a null pointer.
        const std::string arg = optarg ? optarg : "";
        switch (c) {
        case 'o':
            o.out_dir = arg;
            break;
        case 'p':
            o.prefix = arg;
            break;
        case 's':
            o.seed = parse_u64(arg, "seed");
            break;
        case 'c':
            o.chroms = split(arg, ',');
            break;
        case 'l': {
            // Drops the default length, or those of an earlier -l, so that the new list replaces
            // them instead of being appended. An empty list stays empty here and is refused by the
            // count check after the loop.
            o.lengths.clear();
            for (const auto& s : split(arg, ','))
                o.lengths.push_back(parse_int(s, "chromosome length", 1, INT32_MAX - 1));
            break;
        }
        case 'n':
            o.cells = static_cast<int>(parse_int(arg, "number of cells", 1, 10000000));
            break;
        case OPT_SNP_SPACING:
            o.snp_spacing = parse_int(arg, "SNP spacing", 1, 100000000);
            break;
        case 'd':
            o.depth = parse_double(arg, "depth", 1e-9, 100.0);
            break;
        case OPT_DEPTH_SPREAD:
            // Staying below 1 keeps the smallest depth factor, 1-F, above zero: 0.99 still leaves
            // 0.01.
            o.depth_spread = parse_double(arg, "depth spread", 0.0, 0.99);
            break;
        case OPT_READ_LEN: {
            // Because '-' is the separator, a negative bound cannot slip in: "-5-100" splits into
            // three parts and is refused. "100-" does give two parts, but parse_int refuses the
            // empty second one.
            const auto parts = split(arg, '-');
            if (parts.size() != 2) die("invalid read length range '" + arg + "' (want MIN-MAX)");
            o.min_len = static_cast<int>(parse_int(parts[0], "minimum read length", 40, 10000));
            o.max_len = static_cast<int>(parse_int(parts[1], "maximum read length", 40, 10000));
            // Equal bounds are allowed and fix the length, as in "100-100".
            if (o.min_len > o.max_len) die("read length range '" + arg + "' has MIN > MAX");
            break;
        }
        case 'e':
            o.error_rate = parse_double(arg, "error rate", 0.0, 0.5);
            break;
        case OPT_SPECIAL:
            o.special_frac = parse_double(arg, "special fraction", 0.0, 1.0);
            break;
        case OPT_CIGAR:
            o.cigar_frac = parse_double(arg, "CIGAR fraction", 0.0, 1.0);
            break;
        case OPT_SKIP_FRAC:
            o.skip_frac = parse_double(arg, "skip fraction", 0.0, 1.0);
            break;
        case OPT_SKIP_LEN: {
            const auto parts = split(arg, '-');
            if (parts.size() != 2) die("invalid skip length range '" + arg + "' (want MIN-MAX)");
            o.skip_min = parse_int(parts[0], "minimum skip length", 1, 100000000);
            o.skip_max = parse_int(parts[1], "maximum skip length", 1, 100000000);
            if (o.skip_min > o.skip_max) die("skip length range '" + arg + "' has MIN > MAX");
            break;
        }
        case OPT_CROSSOVERS:
            o.crossovers = parse_double(arg, "crossover mean", 0.0, 30.0);
            break;
        case OPT_MIN_CO_GAP:
            o.min_co_gap = parse_int(arg, "crossover gap", 0, INT32_MAX);
            break;
        case OPT_FOREIGN:
            o.foreign_barcodes = static_cast<int>(parse_int(arg, "foreign barcodes", 0, 1000000));
            break;
        case OPT_BC_COMMENT:
            o.barcode_comment = true;
            break;
        case OPT_BCF:
            o.bcf = true;
            break;
        case OPT_FASTA:
            o.fasta = true;
            break;
        case 't':
            o.threads = static_cast<int>(parse_int(arg, "threads", 1, 256));
            break;
        case 'h':
            usage(stdout);
            // Leaves at once, so options after -h are not looked at and the checks after the loop
            // do not run.
            std::exit(0);
        case OPT_VERSION:
            std::printf("simulate_gametes %s\n", kVersion);
            std::exit(0);
        // getopt_long returns '?' for an unknown option or a missing argument, after printing its
        // own message.
        default:
            usage(stderr);
            std::exit(2);
        }
    }
    // After the loop optind is the index of the first argument that is not an option; the program
    // takes none.
    if (optind != argc) die(std::string("unexpected argument '") + argv[optind] + "'");
    // Reached with --chroms "", for which split returns no fields.
    if (o.chroms.empty()) die("no chromosomes given");
    std::unordered_set<std::string> seen;
    for (const auto& ch : o.chroms) {
        if (ch.empty()) die("empty chromosome name in --chroms");
        // The truth table separates its columns with tabs and its rows with newlines, so such a
        // character in a name would break a row apart.
        if (ch.find_first_of(" \t\n") != std::string::npos)
            die("chromosome name '" + ch + "' contains white space");
        if (!seen.insert(ch).second) die("chromosome '" + ch + "' given twice");
    }
    // One length serves every chromosome: three names with the length 500000 become three lengths
    // of 500000. This also lets --chroms be given without --lengths. It must come before the count
    // check.
    if (o.lengths.size() == 1) o.lengths.resize(o.chroms.size(), o.lengths[0]);
    if (o.lengths.size() != o.chroms.size())
        die("--lengths has " + std::to_string(o.lengths.size()) + " values for " +
            std::to_string(o.chroms.size()) + " chromosomes");
    // The longest skip counts only if skips can occur. Otherwise its default of 100000 would rule
    // out short chromosomes in runs without any skip.
    const int64_t max_skip = o.skip_frac > 0 ? o.skip_max : 0;
    for (size_t i = 0; i < o.chroms.size(); ++i)
        if (o.lengths[i] < 4LL * o.max_len + 100 + max_skip)
            die("chromosome '" + o.chroms[i] + "' is too short for reads of " +
                std::to_string(o.max_len) + " bp" +
                (max_skip ? " with skips of " + std::to_string(max_skip) + " bp" : ""));
    // The prefix begins each output file's name inside the output directory; a slash would turn
    // part of it into a directory.
    if (o.prefix.empty() || o.prefix.find('/') != std::string::npos)
        die("--prefix must be a non-empty file name without '/'");
    return o;
}

} // namespace sim
