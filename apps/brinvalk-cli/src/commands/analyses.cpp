// `compare`, `ngrams` and `grade`: analyses read from stored crawls.
#include <fmt/format.h>

#include "brinvalk/core/replacing_file.hpp"
#include "brinvalk/core/text.hpp"
#include "brinvalk/service/analyses.hpp"
#include "commands/commands.hpp"
#include "commands/on_crawl.hpp"
#include "json/analysis_forms.hpp"
#include "util/output.hpp"
#include "util/table.hpp"

namespace brinvalk::cli::commands {

namespace {

namespace fs = std::filesystem;
using service::OpenCrawlHandle;

// "status_code_changed" → "Status code changed", "new_urls" → "New URLs".
std::string change_label(std::string_view name) {
  // Splits the name at underscores and joins the words with spaces. Only whole words are swapped,
  // so "urls" becomes "URLs" but a longer word containing it is kept.
  std::string out;
  std::size_t start = 0;
  // For "new_urls" (8 characters) the first round takes 0 to 3 and the second starts at 4; find
  // then gives npos, which min cuts to 8, and start becomes 9, ending the loop. An empty name
  // gives one empty word.
  while (start <= name.size()) {
    std::size_t end = std::min(name.find('_', start), name.size());
    std::string word(name.substr(start, end - start));
    if (word == "urls") word = "URLs";
    else if (word == "h1") word = "H1";
    if (!out.empty()) out += ' ';
    out += word;
    start = end + 1;
  }
  // Only a to z is raised, so a label that already begins with "URLs" or "H1" is left alone. The
  // empty test protects out[0].
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// The extension picks the format: .csv is written from the view, and everything else, a missing
// extension included, becomes JSON made from the form. That is why both are passed.
CliStatus write_comparison_file(const fs::path& path, const service::queries::CrawlComparisonView& view,
                                const forms::ComparisonForm& form) {
  // "out/" names no file: no folder is made for it, and the write says why.
  if (path.has_filename() && path.has_parent_path()) {
    // With an error_code the call reports failure instead of throwing, and a folder that already
    // exists is no error.
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fail(CliError::from_errno(fmt::format("cannot create {}", path.parent_path().string()), ec.value()));
  }
  // Lowercased so that "diff.CSV" is also taken as CSV.
  const std::string ext = core::ascii_lowercase(path.extension().string());
  if (ext == ".csv") {
    if (auto ok = service::analyses::write_comparison_csv(view, path); !ok) return fail(ok.error());
  } else {
    auto text = core::json::to_pretty_shown(form);
    if (!text) return fail_msg(text.error().message);
    // The document alone: the newline belongs to the printed line.
    if (auto ok = core::replace_file(path, *text); !ok)
      return fail(CliError::from_errno(fmt::format("cannot write {}", path.string()), ok.error().os_error));
  }
  // Goes to stderr so that stdout holds only the counts or the JSON document.
  write_stderr(fmt::format("wrote {}\n", path.string()));
  return {};
}

}  // namespace

// g++ 12 inlines the aligned_alloc of Boost's coroutine frame `new` here and
// then takes the frame's own `delete` for a mismatch: a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
awaitable<CmdResult> run_compare(CompareArgs args, const CliContext& ctx) {
  auto svc = open_data_dir(ctx);
  if (!svc) co_return tl::unexpected(std::move(svc.error()));
  auto a = co_await util::open_crawl_arg(*svc, args.a);
  if (!a) co_return tl::unexpected(std::move(a.error()));
  auto b = co_await util::open_crawl_arg(*svc, args.b);
  if (!b) co_return tl::unexpected(std::move(b.error()));
  // Compared after both arguments are resolved, so two different spellings that lead to one crawl
  // are caught too.
  if (*a == *b) co_return fail_msg("the two arguments are the same crawl");
  // The second argument is the current crawl and the first the baseline. on_crawl below opens the
  // body on one crawl only, so the other handle is fetched here and carried into the body.
  auto current = service::crawls::get_open_crawl(**svc, *b);
  // Service errors pass through fail to become command line errors; errors from the helpers of
  // this program are already of that type and are moved on as they are.
  if (!current) co_return fail(current.error());
  if (args.out) {
    auto baseline = service::crawls::get_open_crawl(**svc, *a);
    if (!baseline) co_return fail(baseline.error());
    // Both crawls are checked against the output path before the comparison starts, so a refused
    // path stops the command before it has written anything.
    for (const auto& crawl : {*baseline, *current})
      if (auto ok = service::crawls::refuse_crawl_file_as_output(*crawl, *args.out); !ok) co_return fail(ok.error());
  }
  auto body = [current = *current](OpenCrawlHandle& baseline) {
    return service::analyses::compare_open_crawls(baseline, *current);
  };
  auto view = co_await on_crawl(*svc, *a, std::move(body));
  if (!view) co_return tl::unexpected(std::move(view.error()));
  // Built once and used for both the file and --json, so the two show the same content.
  const auto form = forms::comparison_form(*view);
  if (args.out)
    if (auto ok = write_comparison_file(*args.out, *view, form); !ok) co_return tl::unexpected(std::move(ok.error()));
  if (ctx.json) co_return done(print_json(form));
  // Labels are padded to 16 columns to line up the numbers: "new URLs" has 8 characters and gets 8
  // spaces, "unchanged URLs" has 14 and gets 2.
  for (const auto& line : {fmt::format("{:<16}{}", "new URLs", view->new_urls.size()),
                           fmt::format("{:<16}{}", "removed URLs", view->removed_urls.size()),
                           fmt::format("{:<16}{}", "changed URLs", view->changed.size()),
                           fmt::format("{:<16}{}", "unchanged URLs", view->unchanged)})
    if (auto ok = print_stdout_line(line); !ok) co_return tl::unexpected(std::move(ok.error()));
  if (view->counts.empty()) co_return 0;
  if (auto ok = print_stdout_line(""); !ok) co_return tl::unexpected(std::move(ok.error()));
  auto table = util::new_table({"Change detection filter", "URLs"});
  util::table_right_align(table, 1);
  // Filters with a count of zero are left out of the table, though --json is printed from the form
  // before this point.
  for (const auto& [name, count] : view->counts)
    if (count != 0) util::table_add_row(table, {change_label(name), std::to_string(count)});
  co_return done(util::print_table(table, 80));
}

awaitable<CmdResult> run_ngrams(NgramsArgs args, const CliContext& ctx) {
  auto crawl = co_await open_crawl_for(ctx, args.crawl);
  if (!crawl) co_return tl::unexpected(std::move(crawl.error()));
  analysis::ngrams::NgramOptions options;
  // The number is carried over without a lookup, so this relies on NgramSource having the order
  // Text 0, Headings 1, Anchors 2.
  options.source = static_cast<analysis::ngrams::NgramSource>(static_cast<std::uint8_t>(args.source));
  options.min_n = args.min_n;
  options.max_n = args.max_n;
  options.min_count = args.min_count;
  // The option says what to keep and the analysis asks what to skip, hence the negation: without
  // the option, stopwords are skipped.
  options.skip_stopwords = !args.keep_stopwords;
  options.limit = args.limit;
  auto body = [options](OpenCrawlHandle& h) { return service::analyses::crawl_ngrams(h, options); };
  auto rows = co_await on_crawl(crawl->svc, crawl->id, std::move(body));
  if (!rows) co_return tl::unexpected(std::move(rows.error()));
  if (ctx.json) co_return done(print_json(*rows));
  auto table = util::new_table({"N-gram", "n", "Count", "Pages"});
  for (std::size_t c : {1u, 2u, 3u}) util::table_right_align(table, c);
  for (const auto& r : *rows)
    util::table_add_row(table, {r.ngram, std::to_string(r.n), std::to_string(r.count), std::to_string(r.pages)});
  co_return done(util::print_table(table, 70));
}

awaitable<CmdResult> run_grade(GradeArgs args, const CliContext& ctx) {
  auto crawl = co_await open_crawl_for(ctx, args.crawl);
  if (!crawl) co_return tl::unexpected(std::move(crawl.error()));
  // The body gets its own copies of the URL and the keyword, and args stays usable for the
  // messages after the await.
  auto body = [url = args.url, keyword = args.keyword](OpenCrawlHandle& h) {
    // kw views the body's own copy of the keyword, so it is valid for as long as grade_page runs.
    // Without --keyword it stays empty, which is different from passing an empty text.
    std::optional<std::string_view> kw;
    if (keyword) kw = *keyword;
    return service::analyses::grade_page(h, url, kw);
  };
  auto grade = co_await on_crawl(crawl->svc, crawl->id, std::move(body));
  if (!grade) co_return tl::unexpected(std::move(grade.error()));
  // Two layers are unwrapped here: the outer one held a failed call, and an empty inner one means
  // that the URL gave no page to grade.
  if (!*grade) co_return fail_msg(fmt::format("{} is not an HTML page of this crawl", args.url));
  const auto& g = **grade;
  if (ctx.json) co_return done(print_json(forms::grade_report(g)));
  // A missing keyword is not a failure: the hint goes to stderr, no score is printed and the
  // result is 0. With --json the report has already been printed above.
  if (!g.keyword) {
    // A keyword of digits or punctuation alone is graded as none: saying to
    // pass one would tell the user to do what they did.
    const bool given = args.keyword && !core::trim_unicode_ws(*args.keyword).empty();
    // A --keyword of spaces trims to nothing and counts as not given, so it gets the second
    // message.
    write_stderr(given ? "no keyword: the keyword has no letters to grade\n"
                       : "no keyword: the page has no main keyword, pass --keyword\n");
    co_return 0;
  }
  for (const auto& line : {fmt::format("keyword    {}", *g.keyword),
                           fmt::format("score      {}/100 ({} similar page(s) compared)", g.score, g.peers)})
    if (auto ok = print_stdout_line(line); !ok) co_return tl::unexpected(std::move(ok.error()));
  auto table = util::new_table({"Check", "Result", "Weight", "Detail"});
  util::table_right_align(table, 2);
  for (const auto& c : g.checks)
    util::table_add_row(table, {std::string(c.id), std::string(analysis::keyword::status_word(c.status)),
                                std::to_string(c.weight), c.detail});
  if (auto ok = util::print_table(table, 60); !ok) co_return tl::unexpected(std::move(ok.error()));
  if (!g.related.empty())
    co_return done(print_stdout_line(
        fmt::format("related terms missing from the page: {}", fmt::join(g.related, ", "))));
  co_return 0;
}

#pragma GCC diagnostic pop

}  // namespace brinvalk::cli::commands
