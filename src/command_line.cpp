// Parsing the arguments against the usage text.
#include "command_line.h"

#include "errors.h"
#include "usage.h"

#include <docopt/docopt.h>

namespace tx {
namespace {

// Text that is all blanks, or empty, gives "". Without that early return, substr would be called
// with npos and throw.
std::string trimmed(const std::string& text) {
    const char* blanks = " \t\n\r\v\f";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Values that are neither string, bool nor integer, such as an absent option, become "nil", the
// text that makes the option readers keep a default.
std::string textOf(const docopt::value& value) {
    if (value.isString()) return value.asString();
    if (value.isBool()) return value.asBool() ? "true" : "false";
    if (value.isLong()) return std::to_string(value.asLong());
    return "nil";
}

} // namespace

std::string helpText() {
    return trimmed(usageText);
}

// The section runs to the first blank line, or to the end of the text if there is none. "Usage:"
// must occur in the text, since substr throws otherwise.
std::string usageSection() {
    std::string text(usageText);
    size_t start = text.find("Usage:");
    size_t end = text.find("\n\n", start);
    return trimmed(text.substr(start, end - start));
}

ParseResult parseCommandLine(const std::vector<std::string>& args) {
    ParseResult result;
    try {
        // The first flag makes docopt throw DocoptExitHelp on a help request; the exception
        // handlers below turn the throws into outcomes.
        auto values = docopt::docopt_parse(usageText, args, true, false, false);
        for (const auto& entry : values)
            result.values[entry.first] = textOf(entry.second);
        result.outcome = ParseOutcome::parsed;
    } catch (const docopt::DocoptExitHelp&) {
        result.outcome = ParseOutcome::help;
    } catch (const docopt::DocoptArgumentError&) {
        result.outcome = ParseOutcome::usageError;
    }
    return result;
}

ParsedArgs parseOrExit(const std::vector<std::string>& args) {
    ParseResult result = parseCommandLine(args);
    switch (result.outcome) {
    case ParseOutcome::parsed:
        break;
    case ParseOutcome::help:
        // stopRun never returns, so neither this case nor the next needs a break.
        stopRun(helpText(), 0, stdout);
    case ParseOutcome::usageError:
        stopRun(usageSection(), 0);
    }
    return result.values;
}

} // namespace tx
