#pragma once
// What a Content-Disposition header asks of a browser.
#include <string_view>

namespace brinvalk::fetch {

// "attachment" (any case, parameters after it or not): the body is to be
// saved, and a browser downloads it instead of showing it.
bool is_attachment(std::string_view content_disposition);

}  // namespace brinvalk::fetch
