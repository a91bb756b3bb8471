#pragma once
// How the process's allocator treats large blocks, set once at the start of main, before any thread.
//
// glibc's malloc maps blocks from its mmap threshold up on their own and unmaps them when freed, but
// by default it raises that threshold to the size of each mapped block freed (up to 32 MiB), after
// which blocks of that size come from the arenas of the threads that ask. A 20 MB grid answer, the
// decoded fields of a run's leads or the layers of a grid then stay in the arenas of the blocking
// pool's and the decoder threads once freed, and the process sits hundreds of MB above what it holds.
// A fixed threshold keeps every block of a MiB or more a mapping of its own, returned at free; the
// cost is a fresh mapping (and its page faults) for each such block.
//
// The benchmarks that stand for the application's process (a served API, a fetch pass, a route
// search) call this too, so that they measure what the application does.

#include <malloc.h>

namespace orvane::app {

inline constexpr int kMmapThreshold = 1 << 20;

inline void tune_allocator() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
#endif
}

}  // namespace orvane::app
