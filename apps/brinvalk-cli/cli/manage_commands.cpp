// `crawls`, `profiles` and `accepted`: stored crawls, saved configurations and
// accepted findings.
#include "cli/definitions.hpp"

namespace brinvalk::cli {

using parser::flag;
using parser::option;
using parser::positional;

namespace {

Command sub(std::string name, std::string about = {}) {
  Command c(std::move(name));
  c.about = std::move(about);
  return c;
}

}  // namespace

Command crawls_command() {
  Command c("crawls");
  c.requires_subcommand();
  c.subcommand(sub("list", "List stored crawls, newest first").arg(option("limit", "LIMIT").u64()));
  c.subcommand(sub("delete", "Delete crawls (asks for confirmation unless --yes)")
                   .arg(positional("crawls", "CRAWLS").repeatable().mandatory().help_text("Crawl files or ids"))
                   .arg(flag("yes").short_flag('y')));
  c.subcommand(sub("rename", "Rename a crawl (its file stem)")
                   .arg(positional("crawl", "CRAWL").mandatory())
                   .arg(positional("new_name", "NEW_NAME").mandatory()));
  c.set_about("Manage the stored crawls");
  return c;
}

ReadResult<CrawlsCommand> read_crawls_cmd(Matches& m) {
  Reader r(m);
  std::string name;
  Matches* s = r.subcommand(&name);
  if (!s) return r.finish(CrawlsCommand{});
  Reader sr(*s);
  if (name == "list") {
    CrawlsListArgs a;
    if (auto n = sr.opt_number("limit")) a.limit = std::size_t(*n);
    return sr.finish(CrawlsCommand{a});
  }
  if (name == "delete") {
    CrawlsDeleteArgs a;
    a.crawls = sr.texts("crawls");
    a.yes = sr.flag("yes");
    return sr.finish(CrawlsCommand{std::move(a)});
  }
  if (name == "rename") {
    CrawlsRenameArgs a;
    a.crawl = sr.text("crawl");
    a.new_name = sr.text("new_name");
    return sr.finish(CrawlsCommand{std::move(a)});
  }
  return unrecognized_subcommand<CrawlsCommand>(name);
}

Command profiles_command() {
  Command c("profiles");
  c.requires_subcommand();
  c.subcommand(sub("list"));
  c.subcommand(sub("show", "Print a profile as JSON").arg(positional("name", "NAME").mandatory()));
  c.subcommand(sub("save", "Save a CrawlConfig JSON file (or the configuration of a crawl) as a profile")
                   .arg(positional("name", "NAME").mandatory())
                   .arg(option("config", "FILE.json").path().conflicts("from_crawl"))
                   .arg(option("from_crawl", "CRAWL").help_text("Take the configuration of this crawl (file or id)")));
  c.subcommand(sub("delete").arg(positional("name", "NAME").mandatory()));
  c.set_about("Manage crawl configuration profiles");
  return c;
}

ReadResult<ProfilesCommand> read_profiles_cmd(Matches& m) {
  Reader r(m);
  std::string name;
  Matches* s = r.subcommand(&name);
  if (!s) return r.finish(ProfilesCommand{});
  Reader sr(*s);
  if (name == "list") return sr.finish(ProfilesCommand{ProfilesListArgs{}});
  if (name == "show") {
    ProfilesShowArgs a;
    a.name = sr.text("name");
    return sr.finish(ProfilesCommand{std::move(a)});
  }
  if (name == "save") {
    ProfilesSaveArgs a;
    a.name = sr.text("name");
    a.config = sr.opt_path("config");
    a.from_crawl = sr.opt_text("from_crawl");
    return sr.finish(ProfilesCommand{std::move(a)});
  }
  if (name == "delete") {
    ProfilesDeleteArgs a;
    a.name = sr.text("name");
    return sr.finish(ProfilesCommand{std::move(a)});
  }
  return unrecognized_subcommand<ProfilesCommand>(name);
}

Command accepted_command() {
  auto crawl = [] { return positional("crawl", "CRAWL").mandatory().help_text(std::string(kCrawlRefHelp)); };
  Command c("accepted");
  c.requires_subcommand();
  c.subcommand(sub("list", "List the accepted findings of a crawl").arg(crawl()));
  c.subcommand(
      sub("add",
          "Accept a finding for the whole crawl, or for one URL with --url. It leaves the counts, the "
          "health score and the exports")
          .arg(crawl())
          .arg(
              positional("rule", "RULE").mandatory().help_text("Finding id, e.g. `page_titles.missing` (see `issues`)"))
          .arg(option("url", "URL").help_text("Accept it only for this URL of the crawl"))
          .arg(option("note", "NOTE").default_to("").help_text("Why it is a deliberate choice")));
  c.subcommand(
      sub("remove", "Take an acceptance back: the finding counts again")
          .arg(crawl())
          .arg(positional("rule", "RULE").mandatory())
          .arg(option("url", "URL").help_text("The acceptance given for this URL (omit for the whole-crawl one)")));
  c.set_about("Accept findings as deliberate choices, or take an acceptance back");
  return c;
}

ReadResult<AcceptedCommand> read_accepted_cmd(Matches& m) {
  Reader r(m);
  std::string name;
  Matches* s = r.subcommand(&name);
  if (!s) return r.finish(AcceptedCommand{});
  Reader sr(*s);
  if (name == "list") {
    AcceptedListArgs a;
    a.crawl = sr.text("crawl");
    return sr.finish(AcceptedCommand{std::move(a)});
  }
  if (name == "add") {
    AcceptedAddArgs a;
    a.crawl = sr.text("crawl");
    a.rule = sr.text("rule");
    a.url = sr.opt_text("url");
    a.note = sr.text("note");
    return sr.finish(AcceptedCommand{std::move(a)});
  }
  if (name == "remove") {
    AcceptedRemoveArgs a;
    a.crawl = sr.text("crawl");
    a.rule = sr.text("rule");
    a.url = sr.opt_text("url");
    return sr.finish(AcceptedCommand{std::move(a)});
  }
  return unrecognized_subcommand<AcceptedCommand>(name);
}

}  // namespace brinvalk::cli
