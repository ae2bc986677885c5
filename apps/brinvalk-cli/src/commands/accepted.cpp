// `accepted list|add|remove`: findings the user keeps as deliberate choices.
#include <fmt/format.h>

#include "brinvalk/service/accepted.hpp"
#include "commands/commands.hpp"
#include "commands/on_crawl.hpp"
#include "json/accepted_forms.hpp"
#include "util/output.hpp"
#include "util/table.hpp"

namespace brinvalk::cli::commands {

namespace {

using service::OpenCrawlHandle;

// Only the service call runs inside on_crawl; the rows it returns are printed here afterwards, as
// JSON or as a table.
awaitable<CmdResult> accepted_list(const OpenedCrawl& crawl, const CliContext& ctx) {
  auto body = [](OpenCrawlHandle& h) { return service::accepted::list_accepted(h); };
  auto rows = co_await on_crawl(crawl.svc, crawl.id, std::move(body));
  if (!rows) co_return tl::unexpected(std::move(rows.error()));
  if (ctx.json) co_return done(print_json(*rows));
  auto table = util::new_table({"Finding id", "Scope", "URLs", "Note"});
  util::table_right_align(table, 2);
  // An accepted finding without a URL applies to the crawl as a whole, which the Scope column says
  // in words.
  for (const auto& a : *rows)
    util::table_add_row(table, {a.rule, a.url ? *a.url : "whole crawl", std::to_string(a.urls), a.note});
  co_return done(util::print_table(table, 100));
}

// args is held by value and copied into the body, because the rule and the URL are needed again
// after the await to report what was stored.
awaitable<CmdResult> accepted_add(const OpenedCrawl& crawl, AcceptedAddArgs args, const CliContext& ctx) {
  auto svc = crawl.svc;
  // The body has to give on_crawl a value, so it returns true for success; the caller looks only
  // at whether there was an error.
  auto body = [svc, args](OpenCrawlHandle& h) -> service::Result<bool> {
    if (auto ok = service::accepted::accept_finding(*svc, h, args.rule, args.url, args.note); !ok)
      return service::unexpected(ok.error());
    return true;
  };
  auto stored = co_await on_crawl(svc, crawl.id, std::move(body));
  if (!stored) co_return tl::unexpected(std::move(stored.error()));
  if (ctx.json) co_return done(print_json(forms::AcceptedForm{args.rule, args.url}));
  co_return done(
      print_stdout_line(fmt::format("accepted {} for {}", args.rule, service::accepted::scope_text(args.url))));
}

// Works like accepted_add with unaccept_finding in its place. No note is passed: the rule and the
// optional URL are what name the entry to remove.
awaitable<CmdResult> accepted_remove(const OpenedCrawl& crawl, AcceptedRemoveArgs args, const CliContext& ctx) {
  auto svc = crawl.svc;
  auto body = [svc, args](OpenCrawlHandle& h) -> service::Result<bool> {
    if (auto ok = service::accepted::unaccept_finding(*svc, h, args.rule, args.url); !ok)
      return service::unexpected(ok.error());
    return true;
  };
  auto removed = co_await on_crawl(svc, crawl.id, std::move(body));
  if (!removed) co_return tl::unexpected(std::move(removed.error()));
  if (ctx.json) co_return done(print_json(forms::RestoredForm{args.rule, args.url}));
  co_return done(
      print_stdout_line(fmt::format("restored {} for {}", args.rule, service::accepted::scope_text(args.url))));
}

}  // namespace

awaitable<CmdResult> run_accepted(AcceptedCommand cmd, const CliContext& ctx) {
  // This refers to a string inside cmd, so it must be used before the moves below. The visitor
  // needs a `crawl` member in each alternative of the command.
  const std::string& arg = std::visit([](const auto& c) -> const std::string& { return c.crawl; }, cmd);
  auto crawl = co_await open_crawl_for(ctx, arg);
  if (!crawl) co_return tl::unexpected(std::move(crawl.error()));
  if (auto* add = std::get_if<AcceptedAddArgs>(&cmd)) co_return co_await accepted_add(*crawl, std::move(*add), ctx);
  if (auto* rm = std::get_if<AcceptedRemoveArgs>(&cmd)) co_return co_await accepted_remove(*crawl, std::move(*rm), ctx);
  // With add and remove handled above, what is left is the list, which needs nothing from cmd but
  // the crawl.
  co_return co_await accepted_list(*crawl, ctx);
}

}  // namespace brinvalk::cli::commands
