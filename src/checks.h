// Run-time checks of the debug build: arithmetic overflow, index bounds and
// absent values end the run through the unhandled-error path. In the static
// build they compile to the plain operation.
#ifndef TARVENIX_CHECKS_H
#define TARVENIX_CHECKS_H

#include "errors.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tx {

inline int64_t addChecked(int64_t a, int64_t b) {
#ifdef TX_CHECKED
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum))
        throw UnhandledError("over- or underflow", kind::overflow);
    return sum;
#else
    return a + b;
#endif
}

inline int64_t subChecked(int64_t a, int64_t b) {
#ifdef TX_CHECKED
    int64_t difference;
    if (__builtin_sub_overflow(a, b, &difference))
        throw UnhandledError("over- or underflow", kind::overflow);
    return difference;
#else
    return a - b;
#endif
}

// Element i of a container, bounds-checked in the debug build only (unlike
// the containers' own at(), which always checks).
template <class Container> inline auto& atDebugChecked(Container& container, size_t i) {
#ifdef TX_CHECKED
    if (i >= container.size())
        throw UnhandledError("index " + std::to_string(i) + " not in 0 .. " +
                                 std::to_string(static_cast<int64_t>(container.size()) - 1),
                             kind::index);
#endif
    return container[i];
}

// A pointer that must be present, checked in the debug build.
template <class T> inline T* notNil(T* pointer) {
#ifdef TX_CHECKED
    if (pointer == nullptr) throw UnhandledError("attempt to read from nil", kind::nilAccess);
#endif
    return pointer;
}

} // namespace tx

#endif
