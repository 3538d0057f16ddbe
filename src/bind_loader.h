// Opening a shared library by file name and looking up its functions (debug build).
#ifndef TARVENIX_BIND_LOADER_H
#define TARVENIX_BIND_LOADER_H

namespace bind {

// dlopen with every symbol resolved at once; "could not load: " + name and
// exit code 1 when the library cannot be opened.
void* openLibrary(const char* fileName);

// dlsym; "could not import: " + name and exit code 1 when it is missing.
void* lookUp(void* library, const char* symbol);

template <class Fn> void lookUpInto(void* library, const char* symbol, Fn& slot) {
    slot = reinterpret_cast<Fn>(lookUp(library, symbol));
}

// dlsym of a function the program can do without; null when it is missing.
void* lookUpOptional(void* library, const char* symbol);

template <class Fn> void lookUpOptionalInto(void* library, const char* symbol, Fn& slot) {
    slot = reinterpret_cast<Fn>(lookUpOptional(library, symbol));
}

} // namespace bind

#endif
