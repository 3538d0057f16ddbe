// Refuses htslib releases older than 1.10.
#include "version_check.h"

#include "errors.h"
#include "number_text.h"

#include <vector>

namespace tx {

// Cuts the version text at its first '-', splits the rest at the dots and tests major, then minor.
// "1.10.2-5-gabc" becomes the fields 1, 10, 2 and passes.
void checkHtsVersion(const std::string& versionText) {
    // Development builds append "-<commits>-g<hash>"; only the release counts.
    std::string release = versionText.substr(0, versionText.find('-'));
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t dot = release.find('.', start);
        // The last piece takes everything left, so even an empty text gives one field and
        // fields[0] exists.
        fields.push_back(release.substr(start, dot == std::string::npos ? dot : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (fields[0] != "1")
        throw UnhandledError("htslib major version check failed: major == \"1\"", kind::assertion);
    if (fields.size() < 2)
        throw UnhandledError("htslib version has no minor number: " + versionText, kind::assertion);
    // Compared as a number, since as text "9" would sort after "10".
    if (parseInteger(fields[1]) < 10)
        throw UnhandledError("the htslib binding needs htslib 1.10 or later, found " + versionText,
                             kind::assertion);
}

} // namespace tx
