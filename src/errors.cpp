// How a run ends early: the unhandled-error path and the program's own stops.
#include "errors.h"

#include <cstdio>
#include <cstdlib>

#ifdef TX_CHECKED
#include <cxxabi.h>
#include <execinfo.h>

#include <cstring>
#include <memory>
#endif

namespace tx {

UnhandledError::UnhandledError(const std::string& message, const char* errorKind)
    : std::runtime_error(message), kind_(errorKind) {
#ifdef TX_CHECKED
    frames_.resize(64);
    int n = backtrace(frames_.data(), static_cast<int>(frames_.size()));
    frames_.resize(n > 0 ? static_cast<size_t>(n) : 0);
#endif
}

#ifdef TX_CHECKED
namespace {

// backtrace_symbols gives "binary(mangled+0x1f) [0x...]"; show the demangled
// procedure name where there is one.
std::string describeFrame(const char* symbol) {
    std::string text(symbol);
    const char* open = std::strchr(symbol, '(');
    const char* plus = open ? std::strchr(open, '+') : nullptr;
    if (open == nullptr || plus == nullptr || plus == open + 1) return text;
    std::string mangled(open + 1, plus);
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
    if (status != 0 || !demangled) return text;
    // The procedure's name is enough; its parameter list only makes the line long.
    std::string name(demangled.get());
    return std::string(symbol, open) + " " + name.substr(0, name.find('('));
}

} // namespace
#endif

void reportUnhandled(const UnhandledError& error) {
    std::fflush(stdout);
#ifdef TX_CHECKED
    std::fputs("Traceback (most recent call last)\n", stderr);
    const auto& frames = error.frames();
    if (!frames.empty()) {
        std::unique_ptr<char*, decltype(&std::free)> symbols(
            backtrace_symbols(frames.data(), static_cast<int>(frames.size())), &std::free);
        // Oldest call first, as the heading says; frame 0 is the error's own
        // constructor and is left out.
        for (size_t i = frames.size(); i-- > 1;) {
            std::fprintf(stderr, "%s\n", symbols ? describeFrame(symbols.get()[i]).c_str() : "?");
        }
    }
#endif
    std::fprintf(stderr, "Error: unhandled exception: %s [%s]\n", error.what(), error.errorKind());
}

void stopRun(const std::string& line, int exitCode, std::FILE* stream) {
    std::fflush(stdout);
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
    std::exit(exitCode);
}

} // namespace tx
