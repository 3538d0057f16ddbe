// The run's options: conversion of the parsed texts, defaults and the chromosome list.
#include "options.h"

#include "errors.h"
#include "number_text.h"

namespace tx {
namespace {

// A named object rather than a literal, so that textOf can return a reference to it.
const std::string nil = "nil";

// A name missing from the map reads the same as one whose text is "nil". The reference points into
// `args` or to `nil`, so it must not outlive `args`.
const std::string& textOf(const ParsedArgs& args, const std::string& name) {
    auto found = args.find(name);
    return found == args.end() ? nil : found->second;
}

// An option typed as "nil" counts as not given and keeps its default.
void readInteger(const ParsedArgs& args, const std::string& name, int64_t& value) {
    const std::string& text = textOf(args, name);
    if (text != nil) value = parseInteger(text);
}

void readFloat(const ParsedArgs& args, const std::string& name, double& value) {
    const std::string& text = textOf(args, name);
    if (text != nil) value = parseFloat(text);
}

// Only "nil" or a missing name stops the run; an empty text passes. The result is a copy,
// independent of `args`.
std::string requiredArgument(const ParsedArgs& args, const std::string& name,
                             const char* missingMessage) {
    const std::string& text = textOf(args, name);
    if (text == nil) stopRun(missingMessage, 1);
    return text;
}

} // namespace

// The order of the reads decides which problem is reported when there are several: a malformed
// --maxDP comes before a missing <BAM>, but a malformed --baseq is reached only after all four
// positional arguments have passed.
RunOptions readRunOptions(const ParsedArgs& args) {
    RunOptions options;
    readInteger(args, "--threads", options.threads);
    readInteger(args, "--minDP", options.minDP);
    readInteger(args, "--maxDP", options.maxDP);
    options.bamPath = requiredArgument(args, "<BAM>", "input bam is required");
    options.barcodePath = requiredArgument(args, "<barcodeFile>", "input barcodeFile is required");
    options.outPrefix = requiredArgument(args, "<out_prefix>", "output prefix is required");
    options.vcfPath = requiredArgument(args, "<VCF>", "input VCF file is required");
    readInteger(args, "--minMAPQ", options.minMAPQ);
    readInteger(args, "--baseq", options.baseq);
    readFloat(args, "--thetaREF", options.thetaREF);
    readFloat(args, "--thetaALT", options.thetaALT);
    readFloat(args, "--cmPmb", options.cmPmb);
    options.chroms = splitChromosomes(chromosomeText(args));
    return options;
}

std::string chromosomeText(const ParsedArgs& args) {
    const std::string& chrom = textOf(args, "--chrom");
    // A given text is returned unchanged, without the prefix being applied.
    if (chrom != nil) return chrom;
    const char* prefix = textOf(args, "--chrName") == nil ? "" : "chr";
    std::string text;
    // Each number brings its own trailing comma, so X can follow directly. Without a prefix the
    // text is "1,2," and so on up to "19,X,Y", 21 items in all.
    for (int i = 1; i <= 19; ++i)
        text += prefix + std::to_string(i) + ",";
    text += std::string(prefix) + "X," + prefix + "Y";
    return text;
}

// The result always has at least one item: "" gives one empty item, "1,,X" gives "1", "" and "X",
// and "1," ends with an empty item.
std::vector<std::string> splitChromosomes(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            items.push_back(text.substr(start));
            return items;
        }
        items.push_back(text.substr(start, comma - start));
        // After a trailing comma this equals the text's length, which find and substr both accept;
        // the last piece is then empty.
        start = comma + 1;
    }
}

std::string formatChromosomeList(const std::vector<std::string>& chroms) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "@[";
    for (size_t i = 0; i < chroms.size(); ++i) {
        if (i > 0) out += ", ";
        out += '"';
        // Read as unsigned so that bytes from 128 up do not turn negative and pass the `c < 32`
        // test. They are copied as they are, which leaves UTF-8 names intact.
        for (unsigned char c : chroms[i]) {
            switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\'':
                out += "\\'";
                break;
            case 7:
                out += "\\a";
                break;
            case 8:
                out += "\\b";
                break;
            case 9:
                out += "\\t";
                break;
            case 10:
                out += "\\n";
                break;
            case 11:
                out += "\\v";
                break;
            case 12:
                out += "\\f";
                break;
            case 13:
                // Carriage return is spelled \c here, not \r as in C.
                out += "\\c";
                break;
            case 27:
                out += "\\e";
                break;
            default:
                // Control bytes without a letter of their own become two uppercase hex digits: 127
                // splits into 7 and 15 and gives \x7F.
                if (c < 32 || c == 127) {
                    out += "\\x";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
            }
        }
        out += '"';
    }
    out += "]";
    return out;
}

// With the defaults this gives "min mapq 20 min base qual 13".
std::string qualityLine(const RunOptions& options) {
    return "min mapq " + std::to_string(options.minMAPQ) + " min base qual " +
           std::to_string(options.baseq);
}

} // namespace tx
