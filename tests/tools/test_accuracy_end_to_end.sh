#!/usr/bin/env bash
# End-to-end accuracy: simulates the example data set (per-cell depth 0.4x,
# 50 cells, 3 chromosomes, ~21000 SNPs; see example/make-example) in a temp
# dir, runs tarvenix on it with default options, and requires crossover recall
# and precision >= 0.9 at tolerance 0 (a true crossover must lie between the
# two SNPs where the called state changes).  The barcode file starts with a
# '#' comment line, so a cell index that counted it would miss every call.
# Also runs tarvenix on the BCF copy of the SNPs and requires the same outputs.
#
# Usage: test_accuracy_end_to_end.sh TARVENIX SIMULATE_GAMETES
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 TARVENIX SIMULATE_GAMETES" >&2
  exit 2
fi
tarvenix=$1
sim=$2
repo=$(cd "$(dirname "$0")/../.." && pwd)
python=${PYTHON:-python3}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

SIMULATE_GAMETES=$sim EXAMPLE_DATA=$tmp/data "$repo/example/make-example" -- --barcode-comment
data=$tmp/data
head -1 "$data/barcodes.txt" | grep -q '^#'

mkdir "$tmp/vcf" "$tmp/bcf"
run_tarvenix() { # SNP_FILE OUT_NAME
  local rc=0
  "$tarvenix" "$data/cells.bam" "$1" "$data/barcodes.txt" "$tmp/$2/" > "$tmp/$2.log" 2>&1 || rc=$?
  if [ $rc -ne 0 ]; then
    tail -20 "$tmp/$2.log"
    echo "FAIL: tarvenix exited $rc on $(basename "$1")" >&2
    exit 1
  fi
}
run_tarvenix "$data/snps.vcf.gz" vcf
run_tarvenix "$data/snps.bcf" bcf

for c in 1 2 3; do
  if [ ! -s "$tmp/vcf/${c}_viSegInfo.txt" ]; then
    echo "FAIL: no segments for chromosome $c" >&2
    exit 1
  fi
done
if ! diff -r "$tmp/vcf" "$tmp/bcf" > "$tmp/diff.txt"; then
  head -20 "$tmp/diff.txt"
  echo "FAIL: outputs differ between VCF and BCF input" >&2
  exit 1
fi

"$python" "$repo/tools/accuracy.py" --truth "$data/truth.tsv" --prefix "$tmp/vcf/" \
  --chrom 1,2,3 --min-recall 0.9 --min-precision 0.9
echo "accuracy: recall and precision >= 0.9"
