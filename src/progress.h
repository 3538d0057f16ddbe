// The run's progress lines on standard output.
#ifndef TARVENIX_PROGRESS_H
#define TARVENIX_PROGRESS_H

#include <string>

namespace tx {

// Writes one line and flushes it at once, so that a pipe or a log sees each
// event as it happens.
void printProgress(const std::string& line);

} // namespace tx

#endif
