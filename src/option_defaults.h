// The defaults of the run options, said once. The run options start from
// them, the option reader falls back to them, and the usage text shows them
// (as text, hence macros: one token is both the number and its spelling).
#ifndef TARVENIX_OPTION_DEFAULTS_H
#define TARVENIX_OPTION_DEFAULTS_H

#define TX_DEFAULT_THREADS 4
#define TX_DEFAULT_MINMAPQ 20
#define TX_DEFAULT_BASEQ 13
#define TX_DEFAULT_MINDP 1
#define TX_DEFAULT_MAXDP 10
#define TX_DEFAULT_THETAREF 0.1
#define TX_DEFAULT_THETAALT 0.9
#define TX_DEFAULT_CMPMB 0.1

#define TX_SPELLED(token) TX_SPELLED_(token)
#define TX_SPELLED_(token) #token

#endif
