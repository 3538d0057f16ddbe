// Opening a shared library by file name and looking up its functions (debug build).
#include "bind_loader.h"

#include "errors.h"

#include <dlfcn.h>

#include <string>

namespace bind {

void* openLibrary(const char* fileName) {
    void* library = dlopen(fileName, RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) tx::stopRun(std::string("could not load: ") + fileName, 1);
    return library;
}

void* lookUp(void* library, const char* symbol) {
    void* address = dlsym(library, symbol);
    if (address == nullptr) tx::stopRun(std::string("could not import: ") + symbol, 1);
    return address;
}

void* lookUpOptional(void* library, const char* symbol) {
    return dlsym(library, symbol);
}

} // namespace bind
