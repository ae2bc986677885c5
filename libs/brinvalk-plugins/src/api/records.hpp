#pragma once
// Crawl records as script maps: the page object (73 keys) and the link,
// heading, redirect hop, hreflang, form, image and issue maps. Absent
// optional values are nil (Lua drops such keys; reading them gives nil).
#include <lua.hpp>

#include <string>
#include <string_view>

#include "brinvalk/core/records/issue.hpp"
#include "brinvalk/core/records/link.hpp"
#include "brinvalk/core/records/page_record.hpp"

namespace brinvalk::plugins::api {

std::string url_host(std::string_view url);
bool same_host(std::string_view a, std::string_view b);

void push_link(lua_State* L, const core::Link& link);
void push_issue(lua_State* L, const core::Issue& issue);

}  // namespace brinvalk::plugins::api
