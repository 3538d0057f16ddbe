// Fixture files for the input tests: a scratch directory per test, text files,
// and the compressed or indexed forms made from them with bgzip, gzip, tabix
// and bcftools.
#ifndef TARVENIX_TESTS_INPUT_FIXTURES_H
#define TARVENIX_TESTS_INPUT_FIXTURES_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

namespace inputs {

namespace fs = std::filesystem;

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
// everything in it when the fixture goes (or the process ends).
class ScratchDir {
  public:
    ScratchDir() {
        ScratchRegistry& registry = ScratchRegistry::get();
        std::string pattern = (fs::temp_directory_path() / "tx-inputs-XXXXXX").string();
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

inline std::string shellQuoted(const std::string& path) {
    return "'" + path + "'";
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The 28 bytes of the BGZF end-of-file block: an empty block.
inline std::string bgzfEofBlock() {
    static const unsigned char block[28] = {0x1f, 0x8b, 0x08, 0x04, 0,    0, 0,    0, 0,    0xff,
                                            0x06, 0,    0x42, 0x43, 0x02, 0, 0x1b, 0, 0x03, 0,
                                            0,    0,    0,    0,    0,    0, 0,    0};
    return std::string(reinterpret_cast<const char*>(block), sizeof block);
}

// Runs a fixture tool; a failing tool makes the fixture, not the program, wrong.
inline void tool(const std::string& command) {
    int status = std::system(("(" + command + ") >/dev/null 2>&1").c_str());
    if (status != 0) throw std::runtime_error("fixture command failed: " + command);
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

} // namespace inputs

#endif
