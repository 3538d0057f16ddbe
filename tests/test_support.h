// Helpers shared by the C++ tests: a scratch directory, whole files written
// and read back, fixture tools run through the shell, BAM and VCF fixtures
// made from text, BGZF blocks, the bits of doubles, and what a call refused
// with when it threw an unhandled error.
#ifndef TARVENIX_TESTS_TEST_SUPPORT_H
#define TARVENIX_TESTS_TEST_SUPPORT_H

#include "errors.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace txtest {

namespace fs = std::filesystem;

// ---- scratch directories and files ------------------------------------------

// Directories still present when the process exits. A death test's child
// leaves through exit() and skips the destructors of its test's locals; an
// exit handler removes what they would have. The set itself is never
// destroyed, so a ScratchDir destroyed later during exit can still use it.
struct ScratchRegistry {
    std::set<fs::path> paths;
    static ScratchRegistry& get() {
        static ScratchRegistry* registry = [] {
            auto* made = new ScratchRegistry;
            std::atexit([] {
                for (const fs::path& path : get().paths) {
                    std::error_code ignored;
                    fs::remove_all(path, ignored);
                }
            });
            return made;
        }();
        return *registry;
    }
};

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes (or the process ends).
class ScratchDir {
  public:
    ScratchDir() {
        ScratchRegistry& registry = ScratchRegistry::get();
        std::string pattern = (fs::temp_directory_path() / "tx-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        registry.paths.insert(path_);
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
        ScratchRegistry::get().paths.erase(path_);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    fs::path path_;
};

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- fixture tools ----------------------------------------------------------

inline std::string shellQuoted(const std::string& path) {
    return "'" + path + "'";
}

// Runs a fixture tool; a failing tool makes the fixture, not the program, wrong.
inline void tool(const std::string& command) {
    int status = std::system(("(" + command + ") >/dev/null 2>&1").c_str());
    if (status != 0) throw std::runtime_error("fixture command failed: " + command);
}

// The rest of a C stream.
inline std::string readStream(std::FILE* stream) {
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        text.append(buffer, n);
    return text;
}

// What a shell command writes to its standard output.
inline std::string toolOutput(const std::string& command) {
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    std::string output = readStream(pipe);
    pclose(pipe);
    return output;
}

// ---- BAM and VCF fixtures from text -----------------------------------------

struct Contig {
    std::string name;
    int64_t length;
};

inline std::string samHeader(const std::vector<Contig>& contigs) {
    std::string header = "@HD\tVN:1.6\tSO:coordinate\n";
    for (const Contig& c : contigs)
        header += "@SQ\tSN:" + c.name + "\tLN:" + std::to_string(c.length) + "\n";
    return header;
}

// The meta lines and the column line of a VCF without samples.
inline std::string vcfHeader(const std::vector<Contig>& contigs) {
    std::string header = "##fileformat=VCFv4.2\n";
    for (const Contig& c : contigs)
        header += "##contig=<ID=" + c.name + ",length=" + std::to_string(c.length) + ">\n";
    return header + "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n";
}

inline std::string vcfLine(const std::string& contig, int64_t pos, const std::string& ref,
                           const std::string& alt) {
    return contig + "\t" + std::to_string(pos) + "\t.\t" + ref + "\t" + alt + "\t.\t.\t.\n";
}

// SAM text -> sorted, indexed BAM. Returns the .bam path.
inline std::string makeBam(const ScratchDir& dir, const std::string& name, const std::string& sam) {
    const std::string samPath = dir.file(name + ".sam"), bam = dir.file(name + ".bam");
    writeBytes(samPath, sam);
    tool("samtools sort -o " + shellQuoted(bam) + " " + shellQuoted(samPath));
    tool("samtools index " + shellQuoted(bam));
    return bam;
}

// VCF text -> bgzipped VCF, with a tabix index when asked. Returns the .vcf.gz path.
inline std::string makeVcfGz(const ScratchDir& dir, const std::string& name,
                             const std::string& text, bool index) {
    std::string plain = dir.file(name + ".vcf");
    writeBytes(plain, text);
    tool("bgzip -f " + shellQuoted(plain));
    std::string gz = plain + ".gz";
    if (index) tool("tabix -f -p vcf " + shellQuoted(gz));
    return gz;
}

// VCF text -> BCF, with a CSI index when asked. Returns the .bcf path.
inline std::string makeBcf(const ScratchDir& dir, const std::string& name, const std::string& text,
                           bool index) {
    std::string plain = dir.file(name + "_src.vcf");
    writeBytes(plain, text);
    std::string bcf = dir.file(name + ".bcf");
    tool("bcftools view --no-version -Ob -o " + shellQuoted(bcf) + " " + shellQuoted(plain));
    if (index) tool("bcftools index -f " + shellQuoted(bcf));
    return bcf;
}

// ---- BGZF -------------------------------------------------------------------

// The 28 bytes of the BGZF end-of-file block: an empty block.
inline std::string bgzfEofBlock() {
    static const unsigned char block[28] = {0x1f, 0x8b, 0x08, 0x04, 0,    0, 0,    0, 0,    0xff,
                                            0x06, 0,    0x42, 0x43, 0x02, 0, 0x1b, 0, 0x03, 0,
                                            0,    0,    0,    0,    0,    0, 0,    0};
    return std::string(reinterpret_cast<const char*>(block), sizeof block);
}

// (offset, size) of each BGZF block of `bytes`, from the size in each block's header.
inline std::vector<std::pair<size_t, size_t>> bgzfBlockSpans(const std::string& bytes) {
    std::vector<std::pair<size_t, size_t>> spans;
    for (size_t at = 0; at + 18 <= bytes.size();) {
        const size_t size = (static_cast<uint8_t>(bytes[at + 16]) |
                             static_cast<size_t>(static_cast<uint8_t>(bytes[at + 17])) << 8) +
                            1;
        spans.emplace_back(at, size);
        at += size;
    }
    return spans;
}

// ---- doubles ----------------------------------------------------------------

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Hides a constant from the optimiser so that log and exp run in the system
// library at run time, as they do in the program, rather than being folded at
// compile time with other rounding.
inline double opaque(double x) {
    volatile double v = x;
    return v;
}

inline uint64_t bitsOf(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// ---- refusals ---------------------------------------------------------------

// What a call refused with: the message and kind of the unhandled error it
// threw, and whether a call stack was recorded for the traceback.
struct Refusal {
    std::string message;
    std::string kind;
    bool stackRecorded = false;
};

// Runs `call`, which must throw an unhandled error; a test failure when it returns.
template <class Call> Refusal refusalOf(Call&& call) {
    try {
        call();
    } catch (const tx::UnhandledError& error) {
        return {error.what(), error.errorKind(), !error.frames().empty()};
    }
    ADD_FAILURE() << "returned without an unhandled error";
    return {};
}

} // namespace txtest

#endif
