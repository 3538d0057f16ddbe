// Fills the htslib table, statically or by dlopen of "libhts.so".
#include "bind_hts.h"

#ifdef TX_DLOPEN
#include "bind_loader.h"
#endif

namespace hts {
namespace {
// Static storage starts zeroed, so every entry is null until bind() has run, and api() does not
// check for that.
Api table;
}

const Api& api() {
    return table;
}

void bind() {
#ifdef TX_DLOPEN
    // Name lookup before "::" ignores functions, so this is the loader's namespace, not hts::bind.
    void* library = bind::openLibrary("libhts.so");
#define TX_HTS_IMPORT(name) bind::lookUpInto(library, #name, table.name);
#define TX_HTS_IMPORT_OPTIONAL(name) bind::lookUpOptionalInto(library, #name, table.name);
    TX_HTS_REQUIRED(TX_HTS_IMPORT)
    TX_HTS_OPTIONAL(TX_HTS_IMPORT_OPTIONAL)
#undef TX_HTS_IMPORT
#undef TX_HTS_IMPORT_OPTIONAL
#else
#define TX_HTS_LINK(name) table.name = &::name;
    TX_HTS_REQUIRED(TX_HTS_LINK)
    TX_HTS_OPTIONAL(TX_HTS_LINK)
#undef TX_HTS_LINK
#endif
}

} // namespace hts
