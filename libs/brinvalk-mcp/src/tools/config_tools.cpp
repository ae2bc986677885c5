// Crawl configurations: profiles, an open crawl's configuration and the
// defaults read, profiles written. Credentials never reach the client.
#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/config/secrets.hpp"
#include "brinvalk/mcp/overrides.hpp"
#include "brinvalk/mcp/params.hpp"
#include "brinvalk/service/crawl_tasks.hpp"
#include "brinvalk/service/profiles.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "tools/tool_context.hpp"
#include "tools/tools.hpp"

namespace brinvalk::mcp::tools {

namespace {

namespace json = core::json;

ToolOutcome config_answer(core::CrawlConfig config) {
  core::mask_secrets(config);
  auto form = json::to_value(config);
  if (!form) return tl::unexpected("internal error: could not serialise result: " + form.error().message);
  truncate_json_strings(*form, 400);
  return json::Value::Object{{"config", std::move(*form)}};
}

asio::awaitable<ToolOutcome> get_config(ToolContext c, GetConfigParams p) {
  if (p.profile) {
    auto loaded = service::settings::load_profile(*c.service, *p.profile);
    if (!loaded) co_return tool_error(loaded.error());
    co_return config_answer(std::move(*loaded));
  }
  if (p.crawl_id) {
    const std::string crawl_id = trimmed(*p.crawl_id);
    auto job = [](service::OpenCrawlHandle& h) {
      return service::Result<core::CrawlConfig>(service::crawls::read_config_task(h));
    };
    auto config = co_await on_open_crawl(c, crawl_id, std::move(job));
    if (!config) co_return tool_error(config.error());
    co_return config_answer(std::move(*config));
  }
  if (p.defaults.value_or(false)) co_return config_answer(core::default_crawl_config());
  auto profiles = service::settings::list_profiles(*c.service);
  if (!profiles) co_return tool_error(profiles.error());
  json::Value::Array list;
  for (const auto& info : *profiles)
    list.push_back(json::Value::Object{
        {"name", info.name},
        {"modified", info.modified ? json::Value(core::format_instant(*info.modified)) : json::Value()},
        {"is_default", info.is_default},
        {"builtin", info.builtin}});
  auto settings = service::settings::snapshot(*c.service);
  co_return json::Value::Object{
      {"profiles", std::move(list)},
      {"default_profile", settings.default_profile ? json::Value(*settings.default_profile) : json::Value()}};
}

asio::awaitable<ToolOutcome> set_config(ToolContext c, SetConfigParams p) {
  core::CrawlConfig base = core::default_crawl_config();
  std::optional<core::CrawlConfig> stored;
  const bool replace = p.replace.value_or(false);
  if (auto path = service::settings::profile_path(*c.service, p.profile); !path) co_return tool_error(path.error());
  if (auto loaded = service::settings::load_profile(*c.service, p.profile); loaded) {
    stored = std::move(*loaded);
  } else if (!replace && loaded.error().kind != service::ServiceErrorKind::NotFound) {
    // A profile that cannot be read is not merged into the defaults: saving
    // that would silently drop every setting it holds.
    auto refused = std::move(loaded.error());
    refused.message += ": fix the file, or send `replace: true` to overwrite it";
    co_return tool_error(std::move(refused));
  }
  if (!replace && stored) base = *stored;
  auto merged = apply_config_overrides("CrawlConfig", base, p.config);
  if (!merged) co_return tl::unexpected(std::move(merged.error()));
  // A masked value sent back as it was shown keeps what is stored.
  if (stored) core::keep_masked_secrets(*merged, *stored);
  if (auto left = masked_secret_refusal(*merged)) co_return tl::unexpected(std::move(*left));
  if (auto saved = service::settings::save_profile(*c.service, p.profile, *merged); !saved)
    co_return tool_error(saved.error());
  json::Value::Array changed;
  for (const auto& [key, value] : p.config) changed.emplace_back(key);
  // The name as stored: blanks around it are dropped.
  auto name = service::settings::validate_profile_name(p.profile).value_or(p.profile);
  co_return json::Value::Object{{"saved", std::move(name)}, {"changed_fields", std::move(changed)}};
}

}  // namespace

void add_config_tools(ToolBodies& bodies, const ToolContext& context) {
  add_tool<GetConfigParams>(bodies, context, "get_config", get_config);
  add_tool<SetConfigParams>(bodies, context, "set_config", set_config);
}

}  // namespace brinvalk::mcp::tools
