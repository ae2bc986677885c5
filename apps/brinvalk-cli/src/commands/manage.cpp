// `crawls list|delete|rename` and `profiles list|show|save|delete`.
#include <algorithm>

#include <fmt/format.h>

#include "brinvalk/core/config/secrets.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/service/crawl_files.hpp"
#include "brinvalk/service/crawl_list.hpp"
#include "brinvalk/service/profiles.hpp"
#include "cli/text_forms.hpp"
#include "commands/commands.hpp"
#include "commands/config_file.hpp"
#include "util/crawl_ref.hpp"
#include "util/format.hpp"
#include "util/output.hpp"
#include "util/table.hpp"

namespace brinvalk::cli::commands {

namespace {

using service::crawls::CrawlListEntry;
namespace json = core::json;

// "%Y-%m-%d %H:%M" in UTC.
std::string table_time(const core::DateTime& t) {
  auto f = core::to_utc_fields(t);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", f.year, f.month, f.day, f.hour, f.minute);
}

std::string state_word(core::CrawlState state) {
  // A state without a known name gives an empty cell instead of an error.
  return std::string(crawl_state_name(static_cast<std::uint8_t>(state)).value_or(""));
}

CliStatus print_lines(const std::vector<std::string>& lines) {
  for (const auto& line : lines)
    if (auto ok = print_stdout_line(line); !ok) return ok;
  return {};
}

// Turns the result of printing into the command's result: exit code 0 if the output was written,
// otherwise the print error. Commands use it as their last step.
CmdResult done(CliStatus printed) {
  if (!printed) return tl::unexpected(std::move(printed.error()));
  return 0;
}

// Two kinds of trouble are kept apart: a damaged crawl is an entry of the list and gets a row,
// while `skipped` collects files that gave no entry at all.
awaitable<CmdResult> crawls_list(const CrawlsListArgs& args, const CliContext& ctx,
                                 std::shared_ptr<service::Service> svc) {
  std::vector<std::string> skipped;
  auto list = co_await service::crawls::list_crawls(svc, nullptr, &skipped);
  if (!list) co_return fail(list.error());
  // Taken before the limit is applied: a limit of 0 empties the list too, and must not lead to the
  // message that there are no crawls. The size check lets a limit only shorten the list, as resize
  // would pad 3 crawls to 5 with blank entries.
  bool none = list->empty();
  if (args.limit && *args.limit < list->size()) list->resize(*args.limit);
  // JSON output ends here, so the closing notes on stderr belong to the table form only.
  if (ctx.json) co_return done(print_json(*list));
  auto table = util::new_table({"Crawl", "State", "Pages", "Size", "Created", "Start URL"});
  util::table_right_align(table, 2);
  util::table_right_align(table, 3);
  for (const auto& e : *list) {
    // A damaged crawl has no usable state, page count or date; the reason for the damage takes the
    // place of the start URL.
    if (e.damaged) {
      util::table_add_row(table, {e.name, "damaged", "", format_size(e.size_bytes), "", *e.damaged});
      continue;
    }
    util::table_add_row(table, {e.name, state_word(e.state), std::to_string(e.pages), format_size(e.size_bytes),
                                table_time(e.created), e.start_url});
  }
  if (auto ok = util::print_table(table, 70); !ok) co_return tl::unexpected(std::move(ok.error()));
  // Crawl files that could not be read (a full disk, say) are no proof that
  // there are none.
  if (none && !skipped.empty())
    write_stderr(fmt::format("no readable crawls in {}: {} crawl file(s) could not be read (see the warnings above)\n",
                             svc->data_dir().string(), skipped.size()));
  else if (none)
    write_stderr(fmt::format("no crawls yet in {}\n", svc->data_dir().string()));
  co_return 0;
}

// `label` is what the question and the output show, `path` is what gets deleted.
struct Target {
  std::string label;
  std::filesystem::path path;
};

// The deletions are not undone: the error names those already gone, which
// the output, printed only once all are, does not.
tl::unexpected<CliError> deletion_stopped(tl::unexpected<CliError> failed, const std::vector<std::string>& deleted) {
  if (deleted.empty()) return failed;
  // `e` refers into `failed`, so the text appended below is part of the returned error. It goes to
  // the last cause, or to the message if there are no causes: after a and b are gone, "; deleted
  // before it: a, b" is added.
  CliError& e = failed.value();
  std::string& last = e.causes.empty() ? e.message : e.causes.back();
  last += fmt::format("; deleted before it: {}", fmt::join(deleted, ", "));
  return failed;
}

// Works in two passes: every argument is resolved to a path and the whole set confirmed before the
// first file is deleted. A mistyped third name therefore leaves the first two crawls in place.
awaitable<CmdResult> crawls_delete(const CrawlsDeleteArgs& args, const CliContext& ctx,
                                   std::shared_ptr<service::Service> svc) {
  std::vector<std::string> skipped;
  auto list = co_await service::crawls::list_crawls(svc, nullptr, &skipped);
  if (!list) co_return fail(list.error());
  std::vector<Target> targets;
  for (const auto& ref : args.crawls) {
    // An argument that names a regular file is taken as that file, even if a crawl in the list has
    // the same name, and is shown as typed.
    if (util::names_regular_file(ref)) {
      targets.push_back({ref, ref});
      continue;
    }
    // The number of unreadable files goes along with the list, because a name not found there may
    // belong to one of them.
    auto picked = util::resolve_crawl_ref(*list, ref, skipped.size());
    if (!picked) co_return tl::unexpected(std::move(picked.error()));
    targets.push_back({(*picked)->name, (*picked)->path});
  }
  if (!args.yes) {
    std::string names;
    for (const auto& t : targets) names += (names.empty() ? "" : ", ") + t.label;
    if (!util::confirm(fmt::format("Permanently delete {} crawl(s): {}?", targets.size(), names)))
      co_return fail_msg("not confirmed: nothing deleted (pass --yes to skip the question)");
  }
  std::vector<std::string> deleted;
  // One crawl at a time, stopping at the first failure; later targets are left untouched, and
  // earlier ones are named in the error.
  for (const auto& t : targets) {
    auto ok = co_await service::crawls::delete_crawl(svc, t.path);
    if (!ok) co_return deletion_stopped(util::fail_naming(t.path.string(), ok.error()), deleted);
    deleted.push_back(t.label);
  }
  if (ctx.json) co_return done(print_json(deleted));
  std::vector<std::string> lines;
  for (const auto& name : deleted) lines.push_back("deleted " + name);
  co_return done(print_lines(lines));
}

// The crawl list's entry of a damaged crawl file: opening one leaves SQLite
// side files beside it, which the next rename would then trip on.
awaitable<std::optional<service::crawls::CrawlListEntry>> damaged_entry(std::shared_ptr<service::Service> svc,
                                                                       const std::filesystem::path& path) {
  // If the list cannot be read, the file counts as not damaged and the caller goes on to open it,
  // where a real problem shows up as an open error.
  auto list = co_await service::crawls::list_crawls(svc);
  if (!list) co_return std::nullopt;
  std::error_code ec;
  for (const auto& e : *list)
    if (e.damaged && std::filesystem::equivalent(e.path, path, ec)) co_return e;
  co_return std::nullopt;
}

// Text output is the new path alone, JSON the full entry; both outcomes with a damaged or
// unopenable file end here.
CmdResult print_renamed(const service::crawls::CrawlListEntry& entry, const CliContext& ctx) {
  if (!ctx.json) return done(print_stdout_line(entry.path.string()));
  return done(print_json(entry));
}

// The rename itself is a single step in the middle. What comes before finds the file, and what
// comes after only gathers the entry to print, trying in turn the crawl list, the opened crawl and
// the bare file.
awaitable<CmdResult> crawls_rename(const CrawlsRenameArgs& args, const CliContext& ctx,
                                   std::shared_ptr<service::Service> svc) {
  std::vector<std::string> skipped;
  auto list = co_await service::crawls::list_crawls(svc, nullptr, &skipped);
  if (!list) co_return fail(list.error());
  std::filesystem::path path;
  if (util::names_regular_file(args.crawl)) {
    path = args.crawl;
  } else {
    auto picked = util::resolve_crawl_ref(*list, args.crawl, skipped.size());
    if (!picked) co_return tl::unexpected(std::move(picked.error()));
    path = (*picked)->path;
  }
  auto renamed = co_await service::crawls::rename_crawl(svc, path, args.new_name);
  if (!renamed) co_return fail(renamed.error());
  // A damaged crawl is renamed too, yet cannot be opened: the rename stands
  // and is shown as the crawl list shows that file.
  if (auto damaged = co_await damaged_entry(svc, *renamed)) co_return print_renamed(*damaged, ctx);
  auto id = co_await service::crawls::open_crawl(svc, *renamed);
  // The list did not mark this file as damaged, yet it does not open. The entry is put together
  // from the path, with the open error as the damage text, so the finished rename is still
  // reported as a success.
  if (!id) {
    service::crawls::CrawlListEntry entry;
    entry.name = renamed->stem().string();
    entry.path = *renamed;
    std::error_code ec;
    // The size is set only if it could be read; otherwise the entry keeps its default.
    if (auto size = std::filesystem::file_size(*renamed, ec); !ec) entry.size_bytes = size;
    entry.damaged = id.error().message;
    co_return print_renamed(entry, ctx);
  }
  auto handle = service::crawls::get_open_crawl(*svc, *id);
  if (!handle) co_return fail(handle.error());
  auto entry = co_await service::crawls::open_crawl_entry(svc, *handle);
  if (!entry) co_return fail(entry.error());
  if (!ctx.json) co_return done(print_stdout_line(entry->path.string()));
  co_return done(print_json(*entry));
}

// Needs no coroutine: the profiles are read directly. A profile without a modification time gets
// an empty cell.
CmdResult profiles_list(const CliContext& ctx, service::Service& svc) {
  auto rows = service::settings::list_profiles(svc);
  if (!rows) return fail(rows.error());
  if (ctx.json) return done(print_json(*rows));
  auto table = util::new_table({"Profile", "Default", "Built-in", "Modified"});
  for (const auto& p : *rows)
    util::table_add_row(table, {p.name, p.is_default ? "yes" : "", p.builtin ? "yes" : "",
                                p.modified ? table_time(*p.modified) : ""});
  return done(util::print_table(table, 60));
}

// Takes the configuration from a file or from a crawl and stores it under the given name. The file
// wins if both are set, and with neither the command fails before anything is saved.
awaitable<CmdResult> profiles_save(const ProfilesSaveArgs& args, const CliContext& ctx,
                                   std::shared_ptr<service::Service> svc) {
  core::CrawlConfig config;
  if (args.config) {
    auto read = load_crawl_config_file(*args.config);
    if (!read) co_return tl::unexpected(std::move(read.error()));
    config = std::move(*read);
    // A file made from `profiles show` holds masks where the secrets were:
    // saved back over the same profile, the stored secrets stay.
    if (auto stored = service::settings::load_profile(*svc, args.name)) core::keep_masked_secrets(config, *stored);
    // Has to come after the stored secrets are filled in, or an edited `profiles show` file would
    // be refused even for its own profile. Masks still left, as when the name is new and there is
    // nothing to fill them from, stop the save, so a mask is not stored as if it were the secret.
    if (auto ok = check_no_masked_secrets(config, *args.config); !ok) co_return tl::unexpected(std::move(ok.error()));
  } else if (args.from_crawl) {
    auto id = co_await util::open_crawl_arg(svc, *args.from_crawl);
    if (!id) co_return tl::unexpected(std::move(id.error()));
    auto handle = service::crawls::get_open_crawl(*svc, *id);
    if (!handle) co_return fail(handle.error());
    config = (*handle)->store->config();
  } else {
    co_return fail_msg("pass --config FILE.json or --from-crawl CRAWL");
  }
  if (auto ok = service::settings::save_profile(*svc, args.name, config); !ok) co_return fail(ok.error());
  // The name as stored: blanks around it are dropped.
  const std::string name = service::settings::validate_profile_name(args.name).value_or(args.name);
  if (ctx.json) co_return done(print_json_value(json::Value(json::Value::Object{{"saved", name}})));
  co_return done(print_stdout_line(fmt::format("saved profile '{}'", name)));
}

}  // namespace

// g++ 12 inlines the aligned_alloc of Boost's coroutine frame `new` here and
// then takes the frame's own `delete` for a mismatch: a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
awaitable<CmdResult> run_crawls(CrawlsCommand cmd, const CliContext& ctx) {
  auto svc = open_data_dir(ctx, Plugins::NotNeeded);
  if (!svc) co_return tl::unexpected(std::move(svc.error()));
  // `a` points into `cmd`, which is a by-value parameter and so lives in this coroutine's frame
  // until the awaited command has finished. Taking `cmd` by reference would tie the command to the
  // caller's object.
  if (auto* a = std::get_if<CrawlsListArgs>(&cmd)) co_return co_await crawls_list(*a, ctx, *svc);
  if (auto* a = std::get_if<CrawlsDeleteArgs>(&cmd)) co_return co_await crawls_delete(*a, ctx, *svc);
  co_return co_await crawls_rename(std::get<CrawlsRenameArgs>(cmd), ctx, *svc);
}

awaitable<CmdResult> run_profiles(ProfilesCommand cmd, const CliContext& ctx) {
  auto svc = open_data_dir(ctx, Plugins::NotNeeded);
  if (!svc) co_return tl::unexpected(std::move(svc.error()));
  // Each branch returns, so the order leaves ProfilesDeleteArgs for the end, where std::get would
  // throw on any other alternative.
  if (std::holds_alternative<ProfilesListArgs>(cmd)) co_return profiles_list(ctx, **svc);
  if (auto* a = std::get_if<ProfilesShowArgs>(&cmd)) {
    auto config = service::settings::load_profile(**svc, a->name);
    if (!config) co_return fail(config.error());
    // Masks the loaded configuration before it is printed; nothing is saved back. The output is
    // JSON with or without the JSON option, which is what lets it serve as a file for `profiles
    // save --config`.
    core::mask_secrets(*config);
    co_return done(print_json(*config));
  }
  if (auto* a = std::get_if<ProfilesSaveArgs>(&cmd)) co_return co_await profiles_save(*a, ctx, *svc);
  const auto& name = std::get<ProfilesDeleteArgs>(cmd).name;
  if (auto ok = service::settings::delete_profile(**svc, name); !ok) co_return fail(ok.error());
  if (ctx.json) co_return done(print_json_value(json::Value(json::Value::Object{{"deleted", name}})));
  co_return done(print_stdout_line(fmt::format("deleted profile '{}'", name)));
}
#pragma GCC diagnostic pop

}  // namespace brinvalk::cli::commands
