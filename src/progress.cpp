// The run's progress lines on standard output.
#include "progress.h"

#include <cstdio>

namespace tx {

void printProgress(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace tx
