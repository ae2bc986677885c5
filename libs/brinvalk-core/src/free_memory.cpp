#include "brinvalk/core/free_memory.hpp"

#include <malloc.h>

#include <cstddef>

// jemalloc's control call, when the program links it.
extern "C" int mallctl(const char* name, void* oldp, std::size_t* oldlenp, void* newp, std::size_t newlen)
    __attribute__((weak));

namespace brinvalk::core {

void hand_back_free_memory() {
  if (mallctl) {
    // This thread's cache first, then the unused pages of every arena
    // (4096: MALLCTL_ARENAS_ALL).
    (void)mallctl("thread.tcache.flush", nullptr, nullptr, nullptr, 0);
    (void)mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
  } else {
    (void)malloc_trim(0);
  }
}

}  // namespace brinvalk::core
