// How a run ends early: the unhandled-error path and the program's own stops.
#ifndef TARVENIX_ERRORS_H
#define TARVENIX_ERRORS_H

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace tx {

// Error kinds named in the "[...]" of the unhandled-error line.
namespace kind {
inline constexpr const char* value = "ValueError";
inline constexpr const char* os = "OSError";
inline constexpr const char* io = "IOError";
inline constexpr const char* assertion = "AssertionDefect";
inline constexpr const char* overflow = "OverflowDefect";
inline constexpr const char* index = "IndexDefect";
inline constexpr const char* nilAccess = "NilAccessDefect";
inline constexpr const char* outOfMemory = "OutOfMemDefect";
inline constexpr const char* other = "Exception";
} // namespace kind

// An unexpected failure. Thrown where it is found; the program entry turns it
// into "Error: unhandled exception: <message> [<kind>]" and exit code 1. The
// debug build records the call stack at the throw for its traceback.
class UnhandledError : public std::runtime_error {
  public:
    UnhandledError(const std::string& message, const char* errorKind);
    const char* errorKind() const noexcept { return kind_; }
    const std::vector<void*>& frames() const noexcept { return frames_; }

  private:
    const char* kind_;
    std::vector<void*> frames_;
};

// Writes the unhandled-error report (with the traceback in the debug build)
// to standard error.
void reportUnhandled(const UnhandledError& error);

// Every end of a run that the program decides itself (a help request, a usage
// error, a library that cannot be bound, an input or output that cannot be
// used, a fatal read condition): the line and a line feed on `stream`
// (standard error unless given), then exit with `exitCode`. Standard output
// is flushed first, and open output files as the process exits. The other
// way a run ends early is an UnhandledError, caught at the program entry.
[[noreturn]] void stopRun(const std::string& line, int exitCode, std::FILE* stream = stderr);

} // namespace tx

#endif
