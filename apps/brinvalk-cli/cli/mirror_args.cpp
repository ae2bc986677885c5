// `mirror`: wget-style options in front of the mirror's wget reader.
#include "cli/definitions.hpp"

namespace brinvalk::cli {

using parser::flag;
using parser::option;
using parser::positional;

Command mirror_command() {
  Command c("mirror");
  c.arg(positional("urls", "URLS").repeatable().help_text("URL(s) to download"));
  c.arg(option("wget", "COMMAND")
            .takes_hyphen_values()
            .help_text("A full wget command line (quoting honoured; the leading `wget` is optional)"));
  c.arg(flag("recursive").short_flag('r').help_text("-r: follow links recursively"));
  c.arg(option("level", "N").short_flag('l').u32().help_text("-l: maximum depth (0 = infinite)"));
  c.arg(flag("mirror").short_flag('m').help_text("-m: recursive, infinite depth, timestamping"));
  c.arg(
      flag("page_requisites").short_flag('p').help_text("-p: also fetch images, CSS, JS needed to display the pages"));
  c.arg(flag("convert_links").short_flag('k').help_text("-k: rewrite links to point at the local copies"));
  c.arg(
      flag("backup_converted").short_flag('K').help_text("-K: keep the original file as .orig when converting links"));
  c.arg(flag("adjust_extension")
            .short_flag('E')
            .help_text("-E: add .html / .css extensions according to the content type"));
  c.arg(flag("no_parent").help_text("-np: never ascend to the parent directory"));
  c.arg(flag("span_hosts").short_flag('H').help_text("-H: follow links to other hosts"));
  c.arg(option("domains", "LIST")
            .short_flag('D')
            .repeatable()
            .help_text("-D: with -H, only these domains (comma separated)"));
  c.arg(option("exclude_domains", "LIST").repeatable());
  c.arg(option("accept", "LIST")
            .short_flag('A')
            .repeatable()
            .help_text("-A: accepted suffixes / globs (comma separated)"));
  c.arg(option("reject", "LIST")
            .short_flag('R')
            .repeatable()
            .help_text("-R: rejected suffixes / globs (comma separated)"));
  c.arg(option("accept_regex", "RE"));
  c.arg(option("reject_regex", "RE"));
  c.arg(option("include_directories", "LIST").short_flag('I').repeatable().help_text("-I: only these directories"));
  c.arg(option("exclude_directories", "LIST").short_flag('X').repeatable().help_text("-X: skip these directories"));
  c.arg(flag("ignore_case"));
  c.arg(flag("relative").short_flag('L').help_text("-L: follow relative links only"));
  c.arg(flag("no_host_directories").help_text("-nH: do not create host directories"));
  c.arg(flag("no_directories").help_text("-nd: put every file into the output directory"));
  c.arg(option("cut_dirs", "N").u32());
  c.arg(option("directory_prefix", "DIR")
            .short_flag('P')
            .path()
            .help_text("-P: output directory (default: the current directory)"));
  c.arg(option("restrict_file_names", "MODE"));
  c.arg(option("wait", "SECONDS").short_flag('w').help_text("-w: seconds between requests"));
  c.arg(flag("random_wait"));
  c.arg(option("waitretry", "SECONDS"));
  c.arg(option("limit_rate", "RATE").help_text("Bandwidth limit, e.g. 500k, 2m"));
  c.arg(option("quota", "SIZE").short_flag('Q').help_text("-Q: stop after this much data, e.g. 100m"));
  c.arg(option("tries", "N").short_flag('t').u32().help_text("-t: attempts per file"));
  c.arg(option("timeout", "SECONDS").short_flag('T').help_text("-T: network timeout in seconds"));
  c.arg(option("user_agent", "S").short_flag('U').help_text("-U: User-Agent"));
  c.arg(option("header", "HEADER").repeatable().help_text("Extra request header `Name: value` (repeatable)"));
  c.arg(option("load_cookies", "FILE").path());
  c.arg(option("http_user", "HTTP_USER"));
  c.arg(option("http_password", "HTTP_PASSWORD"));
  c.arg(flag("no_check_certificate"));
  c.arg(flag("timestamping").short_flag('N').help_text("-N: only download files newer than the local copy"));
  c.arg(flag("continue_download").short_flag('c').help_text("-c: continue partially downloaded files"));
  c.arg(flag("no_clobber").help_text("-nc: never overwrite existing files"));
  c.arg(option("execute", "COMMAND")
            .short_flag('e')
            .repeatable()
            .help_text("-e: a wgetrc command such as `robots=off` (repeatable)"));
  c.arg(option("proxy", "URL").help_text("Proxy URL"));
  c.arg(option("concurrency", "N").u64().help_text("Parallel downloads (wget is sequential)"));
  c.arg(flag("sitemaps").help_text("Also seed the mirror from sitemap.xml"));
  c.arg(flag("render").help_text("Save the Chromium-rendered HTML (needs the managed Chromium)"));
  c.arg(positional("raw", "RAW").after_double_dash().help_text("Extra wget arguments, after `--`"));
  c.after_help =
      "Examples:\n"
      "  brinvalk-cli mirror https://example.com -m -p -k -E -np -P ./site\n"
      "  brinvalk-cli mirror --wget \"wget -r -l 2 -k -p https://example.com\"\n"
      "  brinvalk-cli mirror https://example.com -r -- --accept-regex '\\.html$'\n"
      "\n"
      "The wget short forms -np -nd -nH -nc are accepted. Anything after `--` is passed to the wget parser as is.";
  c.set_about("Download a website for offline use (wget-like)");
  return c;
}

ReadResult<MirrorArgs> read_mirror_args(Matches& m) {
  Reader r(m);
  auto u32 = [&](std::string_view id) -> std::optional<std::uint32_t> {
    if (auto n = r.opt_number(id)) return std::uint32_t(*n);
    return std::nullopt;
  };
  MirrorArgs a;
  a.urls = r.texts("urls");
  a.wget = r.opt_text("wget");
  a.recursive = r.flag("recursive");
  a.level = u32("level");
  a.mirror = r.flag("mirror");
  a.page_requisites = r.flag("page_requisites");
  a.convert_links = r.flag("convert_links");
  a.backup_converted = r.flag("backup_converted");
  a.adjust_extension = r.flag("adjust_extension");
  a.no_parent = r.flag("no_parent");
  a.span_hosts = r.flag("span_hosts");
  a.domains = r.texts("domains");
  a.exclude_domains = r.texts("exclude_domains");
  a.accept = r.texts("accept");
  a.reject = r.texts("reject");
  a.accept_regex = r.opt_text("accept_regex");
  a.reject_regex = r.opt_text("reject_regex");
  a.include_directories = r.texts("include_directories");
  a.exclude_directories = r.texts("exclude_directories");
  a.ignore_case = r.flag("ignore_case");
  a.relative = r.flag("relative");
  a.no_host_directories = r.flag("no_host_directories");
  a.no_directories = r.flag("no_directories");
  a.cut_dirs = u32("cut_dirs");
  a.directory_prefix = r.opt_path("directory_prefix");
  a.restrict_file_names = r.opt_text("restrict_file_names");
  a.wait = r.opt_text("wait");
  a.random_wait = r.flag("random_wait");
  a.waitretry = r.opt_text("waitretry");
  a.limit_rate = r.opt_text("limit_rate");
  a.quota = r.opt_text("quota");
  a.tries = u32("tries");
  a.timeout = r.opt_text("timeout");
  a.user_agent = r.opt_text("user_agent");
  a.header = r.texts("header");
  a.load_cookies = r.opt_path("load_cookies");
  a.http_user = r.opt_text("http_user");
  a.http_password = r.opt_text("http_password");
  a.no_check_certificate = r.flag("no_check_certificate");
  a.timestamping = r.flag("timestamping");
  a.continue_download = r.flag("continue_download");
  a.no_clobber = r.flag("no_clobber");
  a.execute = r.texts("execute");
  a.proxy = r.opt_text("proxy");
  a.concurrency = r.opt_number("concurrency");
  a.sitemaps = r.flag("sitemaps");
  a.render = r.flag("render");
  a.raw = r.texts("raw");
  return r.finish(std::move(a));
}

}  // namespace brinvalk::cli
