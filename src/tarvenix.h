// The main procedure: options, readers, one pass per chromosome item, close.
#ifndef TARVENIX_TARVENIX_H
#define TARVENIX_TARVENIX_H

#include <string>
#include <vector>

namespace tx {

// Runs the whole job for the arguments that follow the program name.
void tarvenix(const std::vector<std::string>& args);

// Binds the libraries, checks the htslib version, runs `tarvenix` and turns an
// unexpected failure into its report; returns the process exit code.
int runProgram(const std::vector<std::string>& args);

} // namespace tx

#endif
