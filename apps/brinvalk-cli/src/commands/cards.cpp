// `cards build|list|export|decide`, `cards scenarios list|import|export` and
// `cards runs list|show`.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "brinvalk/core/config/country_codes.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/service/card_tests.hpp"
#include "brinvalk/service/cards.hpp"
#include "brinvalk/service/export_files.hpp"
#include "commands/commands.hpp"
#include "commands/on_crawl.hpp"
#include "json/card_forms.hpp"
#include "util/crawl_ref.hpp"
#include "util/output.hpp"
#include "util/progress.hpp"
#include "util/table.hpp"

namespace brinvalk::cli::commands {

namespace {

// Used only to list the choices in the error text. The if chain in export_options decides what is
// accepted, so a new format has to be added in both places.
constexpr std::string_view kFormats[] = {"md", "llms", "openai-feed", "merchant-feed", "jsonld"};

// Splits at commas, trims and lowercases each piece and drops the empty ones: " MD, ,llms" gives
// "md" and "llms".
std::vector<std::string> comma_pieces(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The <= lets the text after the last comma through. "md,llms" has 7 characters: the pieces are
  // 0 to 2 and 3 to 7, then start is 8 and the loop ends. A trailing comma only adds an empty
  // piece.
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    std::string piece(core::trim_unicode_ws(text.substr(start, end - start)));
    piece = core::ascii_lowercase(piece);
    if (!piece.empty()) out.push_back(std::move(piece));
    start = end + 1;
  }
  return out;
}

// Turns the arguments into core options or a usage error. An export runs this twice, first in
// run_cards as a check and then in cards_export for the value, so it must stay free of side
// effects.
CliResult<core::CardsExportOptions> export_options(const CardsExportArgs& args) {
  core::CardsExportOptions o;
  // Each piece sets a flag, so a format given twice has no further effect. The first unknown piece
  // ends the command.
  for (const auto& piece : comma_pieces(args.formats)) {
    if (piece == "md")
      o.markdown = true;
    else if (piece == "llms")
      o.llms = true;
    else if (piece == "openai-feed")
      o.openai_feed = true;
    else if (piece == "merchant-feed")
      o.merchant_feed = true;
    else if (piece == "jsonld")
      o.jsonld = true;
    else
      return tl::unexpected(CliError::msg(fmt::format("unknown format '{}'. Formats: {}", piece,
                                                      fmt::join(std::begin(kFormats), std::end(kFormats), ", "))));
  }
  o.seller_name = args.seller_name;
  // Split before the check below, so a text that yields no country code counts as a missing
  // option.
  o.target_countries = core::split_country_codes(args.target_countries);
  o.store_country = args.store_country;
  o.include_unverified_price = args.include_unverified_price;
  o.llms_section_limit = args.llms_limit;
  o.links_to_markdown = false;
  // The feed's check speaks of the desktop's dialog: here the options are named.
  if (!core::check_cards_export(o)) {
    // The sentence names all three requirements, but this list holds only the blank ones: if just
    // the store country is absent, the user reads "pass --store-country". A seller name of spaces
    // counts as blank.
    std::vector<std::string_view> missing;
    if (core::trim_unicode_ws(o.seller_name).empty()) missing.push_back("--seller-name");
    if (o.target_countries.empty()) missing.push_back("--target-countries");
    if (core::trim_unicode_ws(o.store_country).empty()) missing.push_back("--store-country");
    return fail(service::ServiceError::invalid_input(
        fmt::format("the OpenAI feed needs the seller name, the target countries and the store country: pass {} (for "
                    "example --seller-name \"Shop\" --target-countries IT,DE --store-country IT), or leave "
                    "openai-feed out of --formats",
                    fmt::join(missing, ", "))));
  }
  return o;
}

// Both flags are tested together first; otherwise a card ready for both feeds would show as
// "OpenAI" alone.
std::string ready_text(const core::Card& c) {
  if (c.ready_openai && c.ready_merchant) return "both feeds";
  if (c.ready_openai) return "OpenAI";
  if (c.ready_merchant) return "Merchant";
  return "";
}

// svc and id are taken by value so that the coroutine frame owns them across the awaits. ctx is a
// reference and must outlive the command.
awaitable<CmdResult> cards_build(std::shared_ptr<service::Service> svc, std::string id, const CliContext& ctx) {
  Progress progress(!ctx.quiet);
  progress.print_line("Building cards...");
  auto built = co_await service::cards::build_cards(svc, id);
  // Cleared before the result is looked at, so that neither an error nor the normal output is
  // printed behind the progress text.
  progress.clear_line();
  if (!built) co_return fail(built.error());
  if (ctx.json) co_return done(print_json(forms::CardsBuiltForm{built->cards, built->without_html}));
  if (auto ok = print_stdout_line(fmt::format("{} card(s) built", built->cards)); !ok)
    co_return tl::unexpected(std::move(ok.error()));
  // A hint rather than a failure: the cards were built, so it goes to stderr and the result stays
  // 0. With --json the same number is in the document.
  if (built->without_html > 0)
    write_stderr(fmt::format("{} card(s) have no stored HTML: the Markdown copies are text only. Re-crawl with "
                             "\"Store HTML\" to convert the pages.\n",
                             built->without_html));
  co_return 0;
}

// args is a reference into the command held by run_cards, which awaits this coroutine directly, so
// it stays alive until the end.
awaitable<CmdResult> cards_list(std::shared_ptr<service::Service> svc, std::string id, const CardsListArgs& args,
                                const CliContext& ctx) {
  // The filter and sort words are checked here rather than by the parser's value sets, and both
  // must be known before the query is sent.
  auto filter = service::cards::parse_card_filter(args.filter);
  if (!filter) co_return fail_msg(fmt::format("unknown filter '{}'", args.filter));
  auto sort = service::cards::parse_card_column(args.sort);
  if (!sort) co_return fail_msg(fmt::format("unknown sort '{}'", args.sort));
  store::CardQuery query;
  query.offset = args.offset;
  query.limit = args.limit;
  query.descending = args.desc;
  query.filter = *filter;
  query.sort = *sort;
  auto page = co_await service::cards::query_cards(svc, id, query);
  if (!page) co_return fail(page.error());
  if (ctx.json) co_return done(print_json(forms::cards_page_form(*page)));
  auto table = util::new_table({"URL", "Type", "Title", "Missing OpenAI", "Missing Merchant", "Not found", "Ready"});
  for (std::size_t c : {3u, 4u, 5u}) util::table_right_align(table, c);
  for (const auto& c : page->rows)
    util::table_add_row(table, {c.url, c.kind == core::CardKind::Product ? "product" : "page", c.title.value_or(""),
                                std::to_string(c.missing_openai), std::to_string(c.missing_merchant),
                                std::to_string(c.not_found), ready_text(c)});
  if (auto ok = util::print_table(table, 60); !ok) co_return tl::unexpected(std::move(ok.error()));
  // Prints the page's total instead of the number of rows above, since offset and limit may have
  // cut the table down.
  co_return done(print_stdout_line(fmt::format("{} card(s)", page->total)));
}

awaitable<CmdResult> cards_export(std::shared_ptr<service::Service> svc, std::string id, const CardsExportArgs& args,
                                  const CliContext& ctx) {
  // run_cards has already checked the same arguments but dropped the options, so they are built
  // again here.
  auto options = export_options(args);
  if (!options) co_return tl::unexpected(std::move(options.error()));
  // Without --out the files go to the service's default export folder for this crawl.
  std::filesystem::path folder = args.out ? *args.out : service::exports::default_export_dir(*svc, id);
  Progress progress(!ctx.quiet);
  progress.print_line("Exporting AI files...");
  auto files = co_await service::cards::export_cards(svc, id, std::move(*options), folder);
  progress.clear_line();
  if (!files) co_return fail(files.error());
  if (ctx.json) co_return done(print_json(forms::CardsExportForm{folder, *files}));
  // The folder alone goes to stdout, where a script can capture it; the count goes to stderr.
  if (auto ok = print_stdout_line(folder.string()); !ok) co_return tl::unexpected(std::move(ok.error()));
  write_stderr(fmt::format("{} file(s) written\n", *files));
  co_return 0;
}

// Takes no ctx, so the answer is the same plain word with or without --json.
awaitable<CmdResult> cards_decide(std::shared_ptr<service::Service> svc, std::string id, const CardsDecideArgs& args) {
  // The set has two members, so one bool carries the choice and anything but Accept means Reject.
  const bool accept = args.action == CardDecision::Accept;
  auto decided = co_await service::cards::decide_property(
      svc, id, args.url, args.key, accept ? service::cards::Decision::Accept : service::cards::Decision::Reject);
  if (!decided) co_return fail(decided.error());
  co_return done(print_stdout_line(accept ? "accepted" : "rejected"));
}

// cmd is owned by this frame, so the pointers that get_if returns stay valid across the awaits.
// Import and export print plain text; only the list looks at ctx.json.
awaitable<CmdResult> scenarios_cmd(std::shared_ptr<service::Service> svc, std::string id, CardScenariosCommand cmd,
                                   const CliContext& ctx) {
  using service::OpenCrawlHandle;
  if (auto* import = std::get_if<ScenariosImportArgs>(&cmd)) {
    // The whole file is read before the crawl is touched, so a file that cannot be read leaves the
    // stored scenarios as they were.
    auto read = service::cards::read_scenarios_csv(import->file, svc->clock().now());
    if (!read) co_return fail(read.error());
    // Taken now because the scenarios are moved into the body on the next line, after which their
    // size can no longer be relied on.
    const auto count = read->size();
    auto body = [scenarios = std::move(*read)](OpenCrawlHandle& h) -> service::Result<bool> {
      if (auto ok = service::cards::save_scenarios(h, scenarios); !ok) return service::unexpected(ok.error());
      return true;
    };
    auto saved = co_await on_crawl(svc, id, std::move(body));
    if (!saved) co_return tl::unexpected(std::move(saved.error()));
    co_return done(print_stdout_line(fmt::format("{} scenario(s) imported", count)));
  }
  if (auto* ex = std::get_if<ScenariosExportArgs>(&cmd)) {
    // The path is copied, not moved, because ex->file is printed once the write has succeeded.
    auto body = [file = ex->file](OpenCrawlHandle& h) { return service::cards::write_scenarios_csv(h, file); };
    auto written = co_await on_crawl(svc, id, std::move(body));
    if (!written) co_return tl::unexpected(std::move(written.error()));
    if (auto ok = print_stdout_line(ex->file.string()); !ok) co_return tl::unexpected(std::move(ok.error()));
    write_stderr(fmt::format("{} scenario(s) written\n", *written));
    co_return 0;
  }
  auto body = [](OpenCrawlHandle& h) { return service::cards::list_scenarios(h); };
  auto scenarios = co_await on_crawl(svc, id, std::move(body));
  if (!scenarios) co_return tl::unexpected(std::move(scenarios.error()));
  if (ctx.json) co_return done(print_json(*scenarios));
  auto table = util::new_table({"Name", "Status", "Expected", "Must not", "Scope"});
  for (const auto& s : *scenarios)
    util::table_add_row(table, {s.name, s.draft ? "draft" : "active", std::to_string(s.expected.size()),
                                std::to_string(s.must_not.size()), s.scope.value_or("")});
  if (auto ok = util::print_table(table, 50); !ok) co_return tl::unexpected(std::move(ok.error()));
  co_return done(print_stdout_line(fmt::format("{} scenario(s)", scenarios->size())));
}

// Walks all answers of the run on each call; the runs table calls it three times per row, once for
// each outcome column.
std::size_t outcome_count(const core::CardRun& run, core::AnswerOutcome outcome) {
  return static_cast<std::size_t>(std::count_if(run.answers.begin(), run.answers.end(),
                                                [&](const core::CardRunAnswer& a) { return a.scored.outcome == outcome; }));
}

// Stops at the first line that cannot be printed and returns that failure, so the caller gets one
// status for the whole run.
CliStatus print_run(const core::CardRun& run) {
  if (auto ok = print_stdout_line(fmt::format("{} ({})", run.label, run.id)); !ok) return ok;
  for (const auto& a : run.answers) {
    // grounded is a fraction of 1. round takes halves away from zero, while formatting alone would
    // usually take them to the even digit: 0.125 is 12.5 and shows as 13%, not 12%.
    const double percent = std::round(a.scored.grounded * 100.0);
    if (auto ok = print_stdout_line(fmt::format("{}: {} ({:.0f}% reasons grounded)", a.scenario_name,
                                                core::outcome_word(a.scored.outcome), percent));
        !ok)
      return ok;
    // Each ranked URL is followed by how many reasons it was given, not by their text.
    for (const auto& r : a.answer.ranking)
      if (auto ok = print_stdout_line(fmt::format("  {} \u2014 {}", r.url, r.reasons.size())); !ok) return ok;
    for (const auto& m : a.answer.missing)
      if (auto ok = print_stdout_line(fmt::format("  missing: {}", m)); !ok) return ok;
  }
  return {};
}

// Both `list` and `show` load all runs first; `show` then picks its run out of that list.
awaitable<CmdResult> runs_cmd(std::shared_ptr<service::Service> svc, std::string id, CardRunsCommand cmd,
                              const CliContext& ctx) {
  auto body = [](service::OpenCrawlHandle& h) { return service::cards::list_runs(h); };
  auto runs = co_await on_crawl(svc, id, std::move(body));
  if (!runs) co_return tl::unexpected(std::move(runs.error()));
  if (auto* show = std::get_if<RunsShowArgs>(&cmd)) {
    // The list is moved into find_run, so runs must not be read after this line. Each path below
    // returns before the table code that uses it.
    auto run = service::cards::find_run(std::move(*runs), show->id);
    if (!run) co_return fail_msg(fmt::format("no run matches '{}' (see `cards runs list`)", show->id));
    if (ctx.json) co_return done(print_json(forms::card_run_form(*run)));
    co_return done(print_run(*run));
  }
  if (ctx.json) {
    std::vector<forms::CardRunForm> out;
    for (const auto& r : *runs) out.push_back(forms::card_run_form(r));
    co_return done(print_json(out));
  }
  auto table = util::new_table({"Id", "Label", "Date", "Passed", "Partial", "Failed"});
  for (std::size_t c : {3u, 4u, 5u}) util::table_right_align(table, c);
  // A run without a start time gets an empty Date cell, while its outcomes are still counted.
  for (const auto& r : *runs)
    util::table_add_row(table, {r.id, r.label, r.started_at ? core::rfc3339_text(*r.started_at) : "",
                                std::to_string(outcome_count(r, core::AnswerOutcome::Passed)),
                                std::to_string(outcome_count(r, core::AnswerOutcome::Partial)),
                                std::to_string(outcome_count(r, core::AnswerOutcome::Failed))});
  co_return done(util::print_table(table, 40));
}

// Finds the crawl argument of whichever subcommand was given. The result refers into cmd, so it
// must be used before a part of cmd is moved away.
const std::string& crawl_of(const CardsCommand& cmd) {
  return std::visit(
      [](const auto& c) -> const std::string& {
        using C = std::decay_t<decltype(c)>;
        // Scenarios and runs are variants themselves and need a second visit. The test must be `if
        // constexpr`, as a variant has no `crawl` member and the other branch would not compile
        // for it.
        if constexpr (std::is_same_v<C, CardScenariosCommand> || std::is_same_v<C, CardRunsCommand>)
          return std::visit([](const auto& inner) -> const std::string& { return inner.crawl; }, c);
        else
          return c.crawl;
      },
      cmd);
}

}  // namespace

// g++ 12 inlines the aligned_alloc of Boost's coroutine frame `new` here and
// then takes the frame's own `delete` for a mismatch: a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
awaitable<CmdResult> run_cards(CardsCommand cmd, const CliContext& ctx) {
  // Options that cannot work are told before anything is opened.
  if (auto* ex = std::get_if<CardsExportArgs>(&cmd))
    if (auto options = export_options(*ex); !options) co_return tl::unexpected(std::move(options.error()));
  auto svc = open_data_dir(ctx);
  if (!svc) co_return tl::unexpected(std::move(svc.error()));
  // The reference from crawl_of is used up here, before the moves below empty parts of cmd.
  auto id = co_await util::open_crawl_arg(*svc, crawl_of(cmd));
  if (!id) co_return tl::unexpected(std::move(id.error()));
  // The two nested commands are moved into their coroutines, which keep them; list and export only
  // borrow their arguments from cmd, which lives in this frame until they finish.
  if (auto* sc = std::get_if<CardScenariosCommand>(&cmd))
    co_return co_await scenarios_cmd(*svc, *id, std::move(*sc), ctx);
  if (auto* runs = std::get_if<CardRunsCommand>(&cmd)) co_return co_await runs_cmd(*svc, *id, std::move(*runs), ctx);
  if (std::holds_alternative<CardsBuildArgs>(cmd)) co_return co_await cards_build(*svc, *id, ctx);
  if (auto* list = std::get_if<CardsListArgs>(&cmd)) co_return co_await cards_list(*svc, *id, *list, ctx);
  if (auto* ex = std::get_if<CardsExportArgs>(&cmd)) co_return co_await cards_export(*svc, *id, *ex, ctx);
  // Only decide is left at this point. std::get throws for another alternative, so a new
  // subcommand needs its own branch above this line.
  co_return co_await cards_decide(*svc, *id, std::get<CardsDecideArgs>(cmd));
}
#pragma GCC diagnostic pop

}  // namespace brinvalk::cli::commands
