// `cards` and its subtree: the cards of a crawl and their recommendation tests.
#include "cli/definitions.hpp"

namespace brinvalk::cli {

using parser::flag;
using parser::option;
using parser::positional;

namespace {

// The crawl argument that the card commands share, so that its id stays "crawl" for the readers
// below. The long help text appears only when with_help is true: the direct children of `cards`
// ask for it, while the nested `scenarios` and `runs` commands leave it out.
parser::Arg crawl_ref(bool with_help) {
  auto a = positional("crawl", "CRAWL").mandatory();
  if (with_help) a.help_text(std::string(kCrawlRefHelp));
  return a;
}

// The names given here and the ids of the arguments are the strings that read_scenarios_cmd
// compares and looks up, so a rename has to be made in both places.
Command scenarios_command() {
  Command c("scenarios");
  c.requires_subcommand();
  c.subcommand(Command("list").arg(crawl_ref(false)).set_about("Print the scenarios of a crawl"));
  c.subcommand(Command("import")
                   .arg(crawl_ref(false))
                   .arg(positional("file", "FILE").path().mandatory())
                   .set_about("Import scenarios from a CSV (name, need, expected, must_not, scope)"));
  c.subcommand(Command("export")
                   .arg(crawl_ref(false))
                   .arg(positional("file", "FILE").path().mandatory())
                   .set_about("Write the scenarios to a CSV"));
  c.set_about("Import, export or list the recommendation-test scenarios");
  return c;
}

// Counterpart of read_runs_cmd. The run id is declared without a number type, so it is passed on
// as text, just as `runs list` shows it.
Command runs_command() {
  Command c("runs");
  c.requires_subcommand();
  c.subcommand(Command("list").arg(crawl_ref(false)).set_about("List the test runs of a crawl"));
  c.subcommand(Command("show")
                   .arg(crawl_ref(false))
                   .arg(positional("id", "ID").mandatory())
                   .set_about("Show one run (its id comes from `runs list`)"));
  c.set_about("List or show the recommendation-test runs");
  return c;
}

// Works on two levels: r reads the matches of `scenarios` to learn which subcommand was chosen,
// and sr reads the arguments of that subcommand. For `cards scenarios import C f.csv` the name is
// "import", and sr finds C under "crawl" and f.csv under "file".
ReadResult<CardScenariosCommand> read_scenarios_cmd(Matches& m) {
  Reader r(m);
  std::string name;
  Matches* s = r.subcommand(&name);
  // Keeps the null pointer from being dereferenced below. The default record holds the first
  // alternative of the variant and is only there to give finish a value; it does not mean that
  // this command was chosen.
  if (!s) return r.finish(CardScenariosCommand{});
  Reader sr(*s);
  if (name == "list") {
    ScenariosListArgs a;
    a.crawl = sr.text("crawl");
    return sr.finish(CardScenariosCommand{std::move(a)});
  }
  if (name == "import") {
    ScenariosImportArgs a;
    a.crawl = sr.text("crawl");
    a.file = sr.path("file");
    return sr.finish(CardScenariosCommand{std::move(a)});
  }
  if (name == "export") {
    ScenariosExportArgs a;
    a.crawl = sr.text("crawl");
    a.file = sr.path("file");
    return sr.finish(CardScenariosCommand{std::move(a)});
  }
  // Reached when scenarios_command defines a subcommand for which no branch exists above.
  return unrecognized_subcommand<CardScenariosCommand>(name);
}

// Same two levels as read_scenarios_cmd: the outer reader yields the subcommand and the inner one
// its arguments. Each branch fills the record of its own type, and that type tells the caller
// which subcommand ran.
ReadResult<CardRunsCommand> read_runs_cmd(Matches& m) {
  Reader r(m);
  std::string name;
  Matches* s = r.subcommand(&name);
  if (!s) return r.finish(CardRunsCommand{});
  Reader sr(*s);
  if (name == "list") {
    RunsListArgs a;
    a.crawl = sr.text("crawl");
    return sr.finish(CardRunsCommand{std::move(a)});
  }
  if (name == "show") {
    RunsShowArgs a;
    a.crawl = sr.text("crawl");
    a.id = sr.text("id");
    return sr.finish(CardRunsCommand{std::move(a)});
  }
  return unrecognized_subcommand<CardRunsCommand>(name);
}

}  // namespace

// Adds only the subcommands and returns the same command; the requirement to choose one and the
// description are left to the caller, as cards_command shows. The ids used here are looked up
// again in read_cards_cmd and read_cards_export_args.
Command& add_cards_subcommands(Command& c) {
  c.subcommand(Command("build").arg(crawl_ref(true)).set_about("Build (or rebuild) the cards of a crawl"));
  // Filter and sort are plain text with no fixed value set, so the parser does not hold them to
  // the names listed in the help. Offset and limit are declared as numbers. All four have
  // defaults, which is why the reader can use the non-optional calls: `cards list C` alone gives
  // "all", "url", 0 and 100.
  c.subcommand(Command("list")
                   .arg(crawl_ref(true))
                   .arg(option("filter", "FILTER")
                            .default_to("all")
                            .help_text("all, products, missing, not_found, feed_ready, proposals, bot_hits"))
                   .arg(option("sort", "SORT")
                            .default_to("url")
                            .help_text("kind, url, title, missing_openai, missing_merchant, not_found, rank, priority, "
                                       "bot_hits, built"))
                   .arg(flag("desc").help_text("Descending order"))
                   .arg(option("offset", "OFFSET").u64().default_to("0"))
                   .arg(option("limit", "LIMIT").u64().default_to("100").help_text("Page size (default 100)"))
                   .set_about("List the cards of a crawl"));
  // Only --out has no default, so it alone is read as an optional. The list of formats is not
  // split by the parser: "md,llms" arrives as one string with its comma, unlike the --export
  // option of `crawl`, which is declared with split_at.
  c.subcommand(
      Command("export")
          .arg(crawl_ref(true))
          .arg(option("out", "DIR").path().help_text("Output folder (default: Downloads/Brinvalk/<host>-<crawl>)"))
          .arg(option("formats", "LIST")
                   .default_to("md,llms,openai-feed,merchant-feed,jsonld")
                   .help_text("Comma-separated: md, llms, openai-feed, merchant-feed, jsonld"))
          .arg(option("seller_name", "SELLER_NAME").default_to("").help_text("Seller name written in the OpenAI feed"))
          .arg(option("target_countries", "CODES")
                   .default_to("")
                   .help_text("Target countries of the OpenAI feed, comma separated (e.g. IT,DE)"))
          .arg(option("store_country", "STORE_COUNTRY")
                   .default_to("")
                   .help_text("Store country of the OpenAI feed (e.g. IT)"))
          .arg(flag("include_unverified_price").help_text("Export also cards whose price is not found on the page"))
          .arg(option("llms_limit", "LLMS_LIMIT")
                   .u64()
                   .default_to("50")
                   .help_text("Entries per llms.txt section before they move to \"Optional\""))
          .set_about("Export the Markdown copies, llms.txt, the feeds and the verification list"));
  // Four positionals, so their order here is the order on the command line: crawl, url, key,
  // action. The accepted actions come from CardDecision, the same type the reader converts to,
  // which keeps definition and reading in step.
  c.subcommand(Command("decide")
                   .arg(crawl_ref(true))
                   .arg(positional("url", "URL").mandatory())
                   .arg(positional("key", "KEY").mandatory())
                   .arg(positional("action", "ACTION").one_of(values_of<CardDecision>()).mandatory())
                   .set_about("Accept or reject a property the agent proposed"));
  c.subcommand(scenarios_command());
  c.subcommand(runs_command());
  return c;
}

Command cards_command() {
  Command c("cards");
  c.requires_subcommand();
  add_cards_subcommands(c);
  c.set_about("AI pages: build the verified cards, list them, export the files and manage the recommendation tests");
  return c;
}

// Reads straight from the matches of `cards export` and returns the plain record, not the
// CardsCommand variant; read_cards_cmd does the wrapping.
ReadResult<CardsExportArgs> read_cards_export_args(Matches& m) {
  Reader r(m);
  CardsExportArgs a;
  a.crawl = r.text("crawl");
  a.out = r.opt_path("out");
  a.formats = r.text("formats");
  a.seller_name = r.text("seller_name");
  a.target_countries = r.text("target_countries");
  a.store_country = r.text("store_country");
  a.include_unverified_price = r.flag("include_unverified_price");
  a.llms_limit = r.number("llms_limit");
  return r.finish(std::move(a));
}

// Subcommands with a reader of their own are handed over first, with their matches untouched; the
// short ones are read in place through sr. The strings compared are the names given in
// add_cards_subcommands.
ReadResult<CardsCommand> read_cards_cmd(Matches& m) {
  Reader r(m);
  std::string name;
  Matches* s = r.subcommand(&name);
  if (!s) return r.finish(CardsCommand{});
  // as_alternative turns the result for one record into a result for the whole variant, so the
  // nested readers need not know about CardsCommand.
  if (name == "export") return as_alternative<CardsCommand>(read_cards_export_args(*s));
  if (name == "scenarios") return as_alternative<CardsCommand>(read_scenarios_cmd(*s));
  if (name == "runs") return as_alternative<CardsCommand>(read_runs_cmd(*s));
  Reader sr(*s);
  if (name == "build") {
    CardsBuildArgs a;
    a.crawl = sr.text("crawl");
    return sr.finish(CardsCommand{std::move(a)});
  }
  if (name == "list") {
    CardsListArgs a;
    a.crawl = sr.text("crawl");
    a.filter = sr.text("filter");
    a.sort = sr.text("sort");
    a.desc = sr.flag("desc");
    a.offset = sr.number("offset");
    a.limit = sr.number("limit");
    return sr.finish(CardsCommand{std::move(a)});
  }
  if (name == "decide") {
    CardsDecideArgs a;
    a.crawl = sr.text("crawl");
    a.url = sr.text("url");
    a.key = sr.text("key");
    a.action = sr.choice_as<CardDecision>("action");
    return sr.finish(CardsCommand{std::move(a)});
  }
  return unrecognized_subcommand<CardsCommand>(name);
}

}  // namespace brinvalk::cli
