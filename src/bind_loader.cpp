// Opening a shared library by file name and looking up its functions (debug build).
#include "bind_loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace bind {

void* openLibrary(const char* fileName) {
    void* library = dlopen(fileName, RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) {
        std::fprintf(stderr, "could not load: %s\n", fileName);
        std::exit(1);
    }
    return library;
}

void* lookUp(void* library, const char* symbol) {
    void* address = dlsym(library, symbol);
    if (address == nullptr) {
        std::fprintf(stderr, "could not import: %s\n", symbol);
        std::exit(1);
    }
    return address;
}

void* lookUpOptional(void* library, const char* symbol) {
    return dlsym(library, symbol);
}

} // namespace bind
