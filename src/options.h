// The run's options: conversion of the parsed texts, defaults and the chromosome list.
#ifndef TARVENIX_OPTIONS_H
#define TARVENIX_OPTIONS_H

#include "command_line.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tx {

struct RunOptions {
    int64_t threads = 4;
    int64_t minMAPQ = 20;
    int64_t baseq = 13;
    int64_t minDP = 1;
    int64_t maxDP = 10;
    double thetaREF = 0.1;
    double thetaALT = 0.9;
    double cmPmb = 0.1;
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
