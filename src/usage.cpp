// The usage text: it drives the command-line parser and is the help text.
#include "usage.h"

namespace tx {

// Only the "--baseq" line has two blanks between the option words and its
// description, so its "[default: 13]" is the one default the parser sees.
const char* const usageText =
    "  Obtain allele counts for cell barcodes listed in barcodeFile at the SNP positions in VCF "
    "from the BAM file.\n"
    "\n"
    "  Usage:\n"
    "      tarvenix [options] <BAM> <VCF> <barcodeFile> <out_prefix>\n"
    "\n"
    "  Options:\n"
    "      -t --threads <threads> number of BAM decompression threads [default: 4]\n"
    "      -MQ --minMAPQ <mapq> Minimum MAPQ for read filtering [default: 20]\n"
    "      -BQ --baseq <baseq>  base quality threshold for a base to be used for counting "
    "[default: 13]\n"
    "      -CHR --chrom <chrom> the selected chromsome (whole genome if not supplied,separate by "
    "comma if multiple chroms)\n"
    "      -minDP --minDP <minDP> the minimum DP for a SNP to be included in the output file "
    "[default: 1]\n"
    "      -maxDP --maxDP <maxDP> the maximum DP for a SNP to be included in the output file "
    "[default: 10]\n"
    "      -chrName --chrName <chrName> the chr names with chr prefix or not, if not supplied then "
    "no prefix\n"
    "      -thetaREF --thetaREF <thetaREF> the theta for the binomial distribution conditioning on "
    "hidden state being REF [default: 0.1]\n"
    "      -thetaALT --thetaALT <thetaALT> the theta for the binomial distribution conditioning on "
    "hidden state being ALT [default: 0.9]\n"
    "      -cmPmb --cmPmb <cmPmb> the average centiMorgan distances per megabases default 0.1 cm "
    "per Mb [default 0.1]\n"
    "      -h --help  show help\n"
    "\n"
    "  Examples\n"
    "      ./tarvenix --threads 10 AAAGTAGCACGTCTCT-1.raw.bam "
    "AAAGTAGCACGTCTCT-1.raw.bam.dp3.alt.vcf.gz barcodeFile.tsv ./percell/ccsnp-\n"
    "  ";

} // namespace tx
