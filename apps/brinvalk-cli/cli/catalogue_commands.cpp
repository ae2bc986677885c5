// `filters`, `plugins`, `chromium` and `serp`: commands that need no crawl.
#include "cli/definitions.hpp"

namespace brinvalk::cli {

using parser::flag;
using parser::option;
using parser::positional;

// Both arguments narrow the listing and neither is required, so `filters` alone is a valid call.
Command filters_command() {
  Command c("filters");
  c.arg(option("tab", "TAB").help_text("Only this tab"));
  c.arg(flag("issues_only").help_text("Only filters that are reported as errors / notices / improvements"));
  c.set_about("List the tabs, filters and issue ids usable with --tab / --filter / --export");
  return c;
}

// The tab stays an optional, so that no --tab remains distinct from a tab that was given.
ReadResult<FiltersArgs> read_filters_args(Matches& m) {
  Reader r(m);
  FiltersArgs a;
  a.tab = r.opt_text("tab");
  a.issues_only = r.flag("issues_only");
  return r.finish(std::move(a));
}

// `enable` and `disable` take the same single id but are told apart by name in read_plugins_cmd,
// which gives each its own record type.
Command plugins_command() {
  Command c("plugins");
  c.requires_subcommand();
  c.subcommand(Command("list"));
  c.subcommand(Command("enable").arg(positional("id", "ID").mandatory()));
  c.subcommand(Command("disable").arg(positional("id", "ID").mandatory()));
  c.set_about("Manage plugins");
  return c;
}

// Picks the subcommand with r and reads its id with sr. `list` has nothing to read, yet still
// passes through sr.finish like the others.
ReadResult<PluginsCommand> read_plugins_cmd(Matches& m) {
  Reader r(m);
  std::string name;
  Matches* s = r.subcommand(&name);
  if (!s) return r.finish(PluginsCommand{});
  Reader sr(*s);
  if (name == "list") return sr.finish(PluginsCommand{PluginsListArgs{}});
  if (name == "enable") {
    PluginsEnableArgs a;
    a.id = sr.text("id");
    return sr.finish(PluginsCommand{std::move(a)});
  }
  if (name == "disable") {
    PluginsDisableArgs a;
    a.id = sr.text("id");
    return sr.finish(PluginsCommand{std::move(a)});
  }
  return unrecognized_subcommand<PluginsCommand>(name);
}

// Neither subcommand declares an argument, which is what lets read_chromium_cmd ignore their
// matches.
Command chromium_command() {
  Command c("chromium");
  c.requires_subcommand();
  c.subcommand(Command("status"));
  c.subcommand(Command("install").set_about("Download the pinned Chromium (about 150 MB) with progress"));
  c.set_about("Managed Chromium (JavaScript rendering)");
  return c;
}

// The pointer s serves only to tell whether a subcommand was chosen; the name alone decides the
// record. An argument added to `status` or `install` would need a reader here, or its value would
// be dropped.
ReadResult<ChromiumCommand> read_chromium_cmd(Matches& m) {
  Reader r(m);
  std::string name;
  Matches* s = r.subcommand(&name);
  if (!s) return r.finish(ChromiumCommand{});
  if (name == "status") return ChromiumCommand{ChromiumStatusArgs{}};
  if (name == "install") return ChromiumCommand{ChromiumInstallArgs{}};
  return unrecognized_subcommand<ChromiumCommand>(name);
}

// The two texts are positional, title first. The URL has a default, so read_serp_args can read it
// as plain text.
Command serp_command() {
  Command c("serp");
  c.arg(positional("title", "TITLE").mandatory());
  c.arg(positional("description", "DESCRIPTION").mandatory());
  c.arg(option("url", "URL").default_to(std::string(kSerpDefaultUrl)).help_text("Page URL shown in the snippet"));
  c.set_about("Preview a title and meta description as a Google snippet");
  return c;
}

// Each id must match one declared in serp_command.
ReadResult<SerpArgs> read_serp_args(Matches& m) {
  Reader r(m);
  SerpArgs a;
  a.title = r.text("title");
  a.description = r.text("description");
  a.url = r.text("url");
  return r.finish(std::move(a));
}

}  // namespace brinvalk::cli
