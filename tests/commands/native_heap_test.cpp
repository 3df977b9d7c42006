// The allocator settings both programs make first in main. Each check runs in a fresh child
// process: arenas, once made, stay for the life of a process.
#include "shell/native_heap.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace talvora {
namespace {

int arena_count() {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  malloc_info(0, out);
  std::fclose(out);
  int count = 0;
  for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++count;
  std::free(text);
  return count;
}

// Starts `threads` threads that each allocate while all the others are alive and allocating,
// which gives each of them an arena of its own unless the number is limited; returns the
// number of arenas afterwards.
int arenas_after_busy_threads(int threads) {
  std::barrier all_allocated(threads);
  std::vector<std::thread> started;
  for (int i = 0; i < threads; ++i) {
    started.emplace_back([&all_allocated] {
      std::vector<std::string> held;
      for (int n = 0; n < 64; ++n) held.emplace_back(4096, 'x');
      all_allocated.arrive_and_wait();
    });
  }
  for (auto& thread : started) thread.join();
  return arena_count();
}

// Keeps the compiler from dropping an allocation whose bytes are never read.
void* volatile escaped = nullptr;

// Whether each of a few 2 MiB blocks, allocated and freed in turn, was mapped on its own.
bool large_blocks_stay_mapped() {
  for (int round = 0; round < 4; ++round) {
    auto before = mallinfo2().hblks;
    void* block = std::malloc(2 << 20);
    std::memset(block, 1, 2 << 20);
    escaped = block;
    bool mapped = mallinfo2().hblks == before + 1;
    std::free(block);
    if (!mapped) return false;
  }
  return true;
}

class NativeHeap : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(NativeHeap, BusyThreadsShareTheLimitedArenas) {
  EXPECT_EXIT(
      {
        if (!limit_native_heap()) std::exit(2);
        int arenas = arenas_after_busy_threads(12);
        std::fprintf(stderr, "arenas: %d\n", arenas);
        std::exit(arenas <= kMallocArenas ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(NativeHeap, WithoutTheLimitEachBusyThreadGetsAnArena) {
  // Shows that the check above can fail: glibc's default gives the twelve threads their own.
  EXPECT_EXIT(std::exit(arenas_after_busy_threads(12) > kMallocArenas ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST_F(NativeHeap, LargeBlocksAreHandedBackWhenFreed) {
  EXPECT_EXIT(std::exit(limit_native_heap() && large_blocks_stay_mapped() ? 0 : 1), ::testing::ExitedWithCode(0), "");
  // By default the first free raises the threshold and the next block stays in the heap.
  EXPECT_EXIT(std::exit(large_blocks_stay_mapped() ? 1 : 0), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace talvora
