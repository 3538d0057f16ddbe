// The R math library's binomial density, reached through one table.
#ifndef TARVENIX_BIND_RMATH_H
#define TARVENIX_BIND_RMATH_H

namespace rmath {

struct Api {
    double (*dbinom)(double x, double n, double p, int give_log);
};

// Fills the table: at link time in the static build, from "libRmath.so" at
// start-up in the debug build.
void bind();

const Api& api();

} // namespace rmath

#endif
