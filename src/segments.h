// The segment report: runs of equal decoded state of a cell, with their log-likelihood ratio.
#ifndef TARVENIX_SEGMENTS_H
#define TARVENIX_SEGMENTS_H

#include "out_file.h"
#include "viterbi.h"

#include <string>

namespace tx {

// "%.16g" with ".0" added to a text that has neither a point nor a letter;
// "nan", "inf" and "-inf" for the non-finite values.
std::string formatRatio(double ratio);

// Writes the cell's segments, the one with the highest positions first. The
// cell must have been decoded by traceBackCell.
void writeSegments(int64_t cellIndex, const SpermViNodes& cell, const ViNodeStore& store,
                   const ModelParams& model, OutFile& report);

} // namespace tx

#endif
