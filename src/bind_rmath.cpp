// Fills the R math table, statically or by dlopen of "libRmath.so".
#include "bind_rmath.h"

#ifdef TX_DLOPEN
#include "bind_loader.h"
#else
#define MATHLIB_STANDALONE
#include <Rmath.h>
#endif

namespace rmath {
namespace {
Api table;
}

const Api& api() {
    return table;
}

void bind() {
#ifdef TX_DLOPEN
    void* library = bind::openLibrary("libRmath.so");
    bind::lookUpInto(library, "dbinom", table.dbinom);
#else
    table.dbinom = &::dbinom;
#endif
}

} // namespace rmath
