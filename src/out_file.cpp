// A buffered output file whose every write, flush, seek and close is checked.
#include "out_file.h"

#include "errors.h"

namespace tx {
namespace {

// Large enough that the matrices reach the disk in big blocks.
constexpr size_t bufferSize = size_t{1} << 20;

[[noreturn]] void failedWrite() {
    throw UnhandledError("cannot write to stream", kind::io);
}

} // namespace

OutFile::~OutFile() {
    if (file_ != nullptr) std::fclose(file_);
}

bool OutFile::open(const std::string& path) {
    path_ = path;
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) return false;
    std::setvbuf(file_, nullptr, _IOFBF, bufferSize);
    return true;
}

void OutFile::write(std::string_view text) {
    if (fwrite_unlocked(text.data(), 1, text.size(), file_) != text.size()) failedWrite();
}

void OutFile::seekTo(long offset) {
    if (std::fflush(file_) != 0) failedWrite();
    if (std::fseek(file_, offset, SEEK_SET) != 0)
        throw UnhandledError("cannot set file position", kind::io);
}

void OutFile::finish() {
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fflush(file) != 0) {
        std::fclose(file);
        failedWrite();
    }
    if (std::fclose(file) != 0) failedWrite();
}

} // namespace tx
