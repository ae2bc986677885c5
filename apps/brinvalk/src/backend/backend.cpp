#include "backend/backend.hpp"

namespace brinvalk::backend {
// The interface is header-only; this unit keeps its header compiling on its own.
}  // namespace brinvalk::backend
