#pragma once
// Ends the requests the calling thread sends while a scope is open, once its
// flag is set: a caller that drops a fetch (a crawl's stop) need not wait
// out the request under way. The flag is looked at about once a second and
// whenever data arrives; a request ended this way fails ("Callback aborted").
#include "brinvalk/core/cancel_scope.hpp"

namespace brinvalk::fetch {

using TransferCancelScope = core::CancelScope;

}  // namespace brinvalk::fetch
