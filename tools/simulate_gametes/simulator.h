// simulate_gametes: the model and the files it writes.
#ifndef SIMULATE_GAMETES_SIMULATOR_H
#define SIMULATE_GAMETES_SIMULATOR_H

#include "options.h"

namespace sim {

// Simulates the whole data set and writes every output file of `options`.
void simulate(const Options& options);

} // namespace sim

#endif
