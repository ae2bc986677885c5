#pragma once
// One property of a page card: a fact about a URL with its evidence, how it
// was obtained and where it stands in review.
#include <cstdint>
#include <optional>
#include <string>

#include "brinvalk/core/time.hpp"

namespace brinvalk::core {

enum class CardPropertyClass : std::uint8_t { Fact, Inference };
enum class CardPropertyStatus : std::uint8_t { Verified, NotFound, NotChecked, Proposed, Accepted, Rejected, Stale };
enum class CardPropertySource : std::uint8_t { JsonLd, Meta, Agent };

struct CardProperty {
  std::string url;
  std::string key;
  std::string value;
  std::string evidence;
  CardPropertyClass klass = CardPropertyClass::Fact;
  CardPropertyStatus status = CardPropertyStatus::Verified;
  CardPropertySource source = CardPropertySource::JsonLd;
  std::optional<std::string> proposed_by;
  std::optional<DateTime> created_at;
  std::optional<DateTime> updated_at;

  bool operator==(const CardProperty&) const = default;
};

}  // namespace brinvalk::core
