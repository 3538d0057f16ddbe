// Refuses htslib releases older than 1.10.
#ifndef TARVENIX_VERSION_CHECK_H
#define TARVENIX_VERSION_CHECK_H

#include <string>

namespace tx {

// Checks the text that hts_version gives; throws an UnhandledError when the
// release is not 1.10 or later of major version 1.
void checkHtsVersion(const std::string& versionText);

} // namespace tx

#endif
