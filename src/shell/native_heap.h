// How the native side's allocator is set up, so its memory follows the work in flight and not
// the number of threads that ever ran a task.
//
// glibc gives each thread that allocates while others do an arena of its own, up to eight per
// core, and keeps what is freed in that arena for that arena. The blocking pool and the
// loopback host's connection threads each handle whole log sources and their JSON answers in
// turn, so every thread ends up holding the high-water mark of the largest sources it has
// seen: a first scan of 1 GB of logs peaked at over 1 GB, nearly all of it free memory.
// With two arenas (the main thread's and one that the workers share) a freed buffer serves
// the next task on any thread, at the same speed for this kind of work. Blocks of a MiB and
// more (a source's text, a read answer) are mapped on their own and handed back to the
// system when freed; left to itself glibc raises that threshold after each such free until
// sources of tens of MiB stay behind in the arenas.
#pragma once

#if defined(__linux__)
#include <malloc.h>
#endif

namespace talvora {

inline constexpr int kMallocArenas = 2;
inline constexpr int kMmapThresholdBytes = 1 << 20;

// Call first in main, before any thread is started: arenas that exist stay. Returns false
// when the allocator refused a setting (the program then runs with glibc's defaults).
inline bool limit_native_heap() {
#if defined(M_ARENA_MAX)
  return mallopt(M_ARENA_MAX, kMallocArenas) == 1 && mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes) == 1;
#else
  return true;
#endif
}

}  // namespace talvora
