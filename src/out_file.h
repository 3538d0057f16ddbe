// A buffered output file whose every write, flush, seek and close is checked.
#ifndef TARVENIX_OUT_FILE_H
#define TARVENIX_OUT_FILE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tx {

class OutFile {
  public:
    OutFile() = default;
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    ~OutFile();

    // Creates or truncates the file for writing. False when it cannot be opened.
    [[nodiscard]] bool open(const std::string& path);

    void write(std::string_view text);

    // Moves to byte `offset` after flushing what is buffered.
    void seekTo(long offset);

    // Flushes and closes; a failure of either is a failed write.
    void finish();

    const std::string& path() const { return path_; }

  private:
    std::FILE* file_ = nullptr;
    std::string path_;
};

} // namespace tx

#endif
