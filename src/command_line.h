// Parsing the arguments against the usage text.
#ifndef TARVENIX_COMMAND_LINE_H
#define TARVENIX_COMMAND_LINE_H

#include <map>
#include <string>
#include <vector>

namespace tx {

// Option and argument name ("--threads", "<BAM>") to its text; "nil" for
// every option that was not given and has no default in the usage text.
using ParsedArgs = std::map<std::string, std::string>;

enum class ParseOutcome { parsed, help, usageError };

struct ParseResult {
    ParseOutcome outcome = ParseOutcome::usageError;
    ParsedArgs values;
};

// Parses without printing or exiting.
ParseResult parseCommandLine(const std::vector<std::string>& args);

// Parses; a help request prints the help text to standard output and a
// command line that does not match prints the usage lines to standard error,
// both ending the run with exit code 0.
ParsedArgs parseOrExit(const std::vector<std::string>& args);

// The usage text without white space at its ends.
std::string helpText();

// The "Usage:" section without white space at its ends.
std::string usageSection();

} // namespace tx

#endif
