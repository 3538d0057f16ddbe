// simulate_gametes: the command line.
#ifndef SIMULATE_GAMETES_OPTIONS_H
#define SIMULATE_GAMETES_OPTIONS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sim {

inline constexpr const char* kVersion = "1.0";

struct Options {
    std::string out_dir = "sim_out";
    std::string prefix = "sim";
    uint64_t seed = 1;
    std::vector<std::string> chroms = {"1", "2", "3"};
    std::vector<int64_t> lengths = {1000000};
    int cells = 50;
    int64_t snp_spacing = 500;
    double depth = 0.3;
    double depth_spread = 0.5;
    int min_len = 100;
    int max_len = 150;
    double error_rate = 0.002;
    double special_frac = 0.05;
    double cigar_frac = 0.1;
    double skip_frac = 0.0; // 0 leaves the output exactly as without the option
    int64_t skip_min = 10000;
    int64_t skip_max = 100000;
    double crossovers = 1.0;
    int64_t min_co_gap = 0;
    int foreign_barcodes = 20;
    bool barcode_comment = false;
    bool bcf = false;
    bool fasta = false;
    int threads = 4;
};

void usage(FILE* f);

// The message on standard error, then exit code 2.
[[noreturn]] void die(const std::string& msg);

std::vector<std::string> split(const std::string& s, char sep);

// The options of the command line; a bad one ends the program through die().
Options parse_options(int argc, char** argv);

} // namespace sim

#endif
