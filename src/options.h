// The run's options: conversion of the parsed texts, defaults and the chromosome list.
#ifndef TARVENIX_OPTIONS_H
#define TARVENIX_OPTIONS_H

#include "command_line.h"
#include "option_defaults.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tx {

// Every field starts at its default; an option that is not given keeps it.
struct RunOptions {
    int64_t threads = TX_DEFAULT_THREADS;
    int64_t minMAPQ = TX_DEFAULT_MINMAPQ;
    int64_t baseq = TX_DEFAULT_BASEQ;
    int64_t minDP = TX_DEFAULT_MINDP;
    int64_t maxDP = TX_DEFAULT_MAXDP;
    double thetaREF = TX_DEFAULT_THETAREF;
    double thetaALT = TX_DEFAULT_THETAALT;
    double cmPmb = TX_DEFAULT_CMPMB;
    std::vector<std::string> chroms;
    std::string bamPath;
    std::string vcfPath;
    std::string barcodePath;
    std::string outPrefix;
};

// Converts the parsed texts in the program's fixed order, stopping at the
// first bad value: an UnhandledError for a number, exit code 1 with its own
// line for a positional argument typed as "nil".
RunOptions readRunOptions(const ParsedArgs& args);

// "--chrom", else the default list (with "chr" when "--chrName" is given).
std::string chromosomeText(const ParsedArgs& args);

// Every piece between commas is one item, empty pieces included.
std::vector<std::string> splitChromosomes(const std::string& text);

// @["1", "2"] with backslash escapes inside the quotes.
std::string formatChromosomeList(const std::vector<std::string>& chroms);

// "min mapq <n> min base qual <n>"
std::string qualityLine(const RunOptions& options);

} // namespace tx

#endif
