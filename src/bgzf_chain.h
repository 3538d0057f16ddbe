// Decompression threads for an input whose BGZF block chain is whole.
#ifndef TARVENIX_BGZF_CHAIN_H
#define TARVENIX_BGZF_CHAIN_H

#include "bind_hts.h"

#include <cstdint>
#include <string>

namespace tx {

// htslib's threaded reader reads block headers ahead of the program, and a
// header it cannot read ends its reader thread; the next seek then waits for
// that thread for ever. So before threads are attached to a BGZF input, its
// chain of block headers is walked, one small read per block (nothing is
// inflated). Gives the byte offset of the first block whose header the
// threaded reader would stop at, or -1 when the chain reaches the end of the
// file intact or the file is not a regular file (a pipe is never seeked).
int64_t firstBrokenBgzfBlock(const std::string& path);

// Attaches `threads` decompression threads to `file` (none for 0), unless it
// is BGZF and its block chain is broken: then one warning line, and the file
// is read without threads, as with a thread count of 0. A count that htslib
// refuses, or that does not fit its int, ends the run ("error setting number
// of threads"). Gives whether threads were attached.
bool attachThreads(htsFile* file, const std::string& path, int64_t threads);

} // namespace tx

#endif
