#pragma once
// Memory the allocator keeps for reuse, handed back to the system now.

namespace brinvalk::core {

// At the end of a phase whose structures are gone: jemalloc's arenas (the
// programs link it) and glibc's otherwise keep freed pages a while, each
// for the threads it serves, beside what the next phase allocates.
void hand_back_free_memory();

}  // namespace brinvalk::core
