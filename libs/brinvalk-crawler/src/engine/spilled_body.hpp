#pragma once
// A large body set aside in a temporary file while its page waits for the
// large-page budget, so that waiting pages do not hold their bodies in memory.
#include <string>

#include "brinvalk/core/error.hpp"

namespace brinvalk::crawler::engine {

class SpilledBody {
 public:
  // Moves the body into an unlinked file in $TMPDIR (or /tmp) and frees it;
  // on failure the body stays where it was.
  static core::Result<SpilledBody> spill(std::string& body);
  SpilledBody(SpilledBody&& other) noexcept;
  SpilledBody& operator=(SpilledBody&& other) noexcept;
  ~SpilledBody();

  // The body as it was.
  core::Result<std::string> take_back();

 private:
  SpilledBody(int fd, std::size_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  std::size_t size_ = 0;
};

}  // namespace brinvalk::crawler::engine
