#pragma once
// The JSON forms of the accepted command.
#include <optional>
#include <string>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/store/accepted/accepted.hpp"

namespace brinvalk::cli::forms {

struct AcceptedForm {
  std::string accepted;
  std::optional<std::string> url;  // null for the whole crawl
};
struct RestoredForm {
  std::string restored;
  std::optional<std::string> url;
};

}  // namespace brinvalk::cli::forms

BRINVALK_JSON_RECORD(brinvalk::store::AcceptedFinding)
BRINVALK_JSON_RECORD(brinvalk::cli::forms::AcceptedForm)
BRINVALK_JSON_RECORD(brinvalk::cli::forms::RestoredForm)
