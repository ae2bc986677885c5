/*
 * Turns the parsed arguments into wget words, joins them into one quoted line and lets the wget
 * reader turn that line into mirror options. Typed flags and a whole command given as text thus
 * pass through the same reader and the same checks. The quoting must match what the reader's
 * splitter undoes, or a word would come back changed or in pieces. What the reader returns is then
 * completed with the working directory, the proxy, the concurrency and the sitemap and renderer
 * switches.
 */
#include "commands/mirror_wget.hpp"

#include <unicode/uchar.h>

#include "brinvalk/core/text.hpp"
#include "brinvalk/mirror/wget.hpp"

namespace brinvalk::cli::commands::mirror {

namespace {

// Beyond ASCII, letters and numbers of any script stay bare, while symbols, spaces and punctuation
// force quotes. In ASCII that includes "?" and "&", so a URL with a query is quoted.
bool is_bare(char32_t cp) {
  if (cp < 0x80) {
    if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9')) return true;
    return std::u32string_view(U"-_./:=@%+,").find(cp) != std::u32string_view::npos;
  }
  auto type = u_charType(UChar32(cp));
  return u_isUAlphabetic(UChar32(cp)) || type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER ||
         type == U_OTHER_NUMBER;
}

// True for an empty path, "." and "./", whose parts are all empty or a dot. Nothing is resolved:
// "a/.." gives false, and so does "/".
bool names_current_directory(const std::filesystem::path& p) {
  for (const auto& part : p)
    if (!part.empty() && part != ".") return false;
  return true;
}

}  // namespace

// An empty word becomes two quotes, since it would otherwise vanish from the line. The word it's
// becomes 'it'\''s': close the quotes, add an escaped quote, open them again.
std::string shell_quote(std::string_view word) {
  bool bare = !word.empty();
  for (std::size_t i = 0; bare && i < word.size();) {
    std::size_t before = i;
    char32_t cp = core::utf8_next(word, i);
    // U+FFFD takes three bytes in UTF-8, so one reached after a single byte stands for a byte that
    // did not decode; such a word is quoted.
    bare = !(cp == 0xFFFD && i == before + 1) && is_bare(cp);
  }
  if (bare) return std::string(word);
  std::string out = "'";
  // Copying byte by byte keeps invalid bytes as they are and cannot split a character, because no
  // byte of a multi-byte UTF-8 sequence equals the quote.
  for (char c : word) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string join_shell_words(const std::vector<std::string>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) out += ' ';
    out += shell_quote(words[i]);
  }
  return out;
}

CliResult<std::pair<core::MirrorOptions, std::vector<std::string>>> parse_wget_command(MirrorArgs args) {
  std::vector<std::string> w;
  auto flag = [&](bool on, const char* word) {
    if (on) w.emplace_back(word);
  };
  // Tests whether a value is present, not whether it is nonzero: a level of 0 still gives "-l 0".
  auto number = [&](const auto& value, const char* word) {
    if (value) {
      w.emplace_back(word);
      w.push_back(std::to_string(*value));
    }
  };
  auto text = [&](const std::optional<std::string>& value, const char* word) {
    if (value) {
      w.emplace_back(word);
      w.push_back(*value);
    }
  };
  auto path = [&](const std::optional<std::filesystem::path>& value, const char* word) {
    if (value) {
      w.emplace_back(word);
      // The bytes as given: shell_quote quotes what is not UTF-8 and the
      // splitter keeps it, so the files land in the folder that was named.
      w.push_back(value->native());
    }
  };
  // Repeats the option for each value, so accepting jpg and png gives "-A jpg -A png" and a value
  // is never joined with its neighbour.
  auto list = [&](const std::vector<std::string>& values, const char* word) {
    for (const auto& v : values) {
      w.emplace_back(word);
      w.push_back(v);
    }
  };
  flag(args.recursive, "-r");
  // wget's -m sets the depth to infinite where it stands; the flags lose their typed order,
  // so -m goes first and a --level given beside it still holds.
  flag(args.mirror, "-m");
  number(args.level, "-l");
  flag(args.page_requisites, "-p");
  flag(args.convert_links, "-k");
  flag(args.backup_converted, "-K");
  flag(args.adjust_extension, "-E");
  flag(args.no_parent, "--no-parent");
  flag(args.span_hosts, "-H");
  list(args.domains, "-D");
  list(args.exclude_domains, "--exclude-domains");
  list(args.accept, "-A");
  list(args.reject, "-R");
  list(args.include_directories, "-I");
  list(args.exclude_directories, "-X");
  list(args.header, "--header");
  list(args.execute, "-e");
  text(args.accept_regex, "--accept-regex");
  text(args.reject_regex, "--reject-regex");
  flag(args.ignore_case, "--ignore-case");
  flag(args.relative, "-L");
  flag(args.no_host_directories, "--no-host-directories");
  flag(args.no_directories, "--no-directories");
  number(args.cut_dirs, "--cut-dirs");
  path(args.directory_prefix, "-P");
  text(args.restrict_file_names, "--restrict-file-names");
  text(args.wait, "-w");
  flag(args.random_wait, "--random-wait");
  text(args.waitretry, "--waitretry");
  text(args.limit_rate, "--limit-rate");
  text(args.quota, "-Q");
  number(args.tries, "-t");
  text(args.timeout, "-T");
  text(args.user_agent, "-U");
  path(args.load_cookies, "--load-cookies");
  text(args.http_user, "--http-user");
  text(args.http_password, "--http-password");
  flag(args.no_check_certificate, "--no-check-certificate");
  flag(args.timestamping, "-N");
  flag(args.continue_download, "-c");
  flag(args.no_clobber, "--no-clobber");
  // Raw words follow all the options built above and are passed on unchanged.
  for (auto& r : args.raw) w.push_back(std::move(r));

  std::string line;
  if (args.wget) {
    // The options beside the text go in before a `--` of its own: after it
    // they would be read as URLs. A text that does not split is refused below.
    auto words = brinvalk::mirror::wget::split_command_line(*args.wget);
    if (words) {
      // With "-k" given beside the text "wget -r -- URL", the words become "wget -r -k -- URL".
      auto end = words->begin() + static_cast<std::ptrdiff_t>(brinvalk::mirror::wget::option_words_end(*words));
      words->insert(end, std::make_move_iterator(w.begin()), std::make_move_iterator(w.end()));
      // Separate URLs go to the very end, where they are read as URLs even after a "--".
      for (auto& u : args.urls) words->push_back(std::move(u));
      line = join_shell_words(*words);
    } else {
      // The text goes on unchanged so that the reader below reports the error in its own words;
      // the options in w are dropped along with it.
      line = *args.wget;
    }
  } else {
    for (auto& u : args.urls) w.push_back(std::move(u));
    // Catches only a command with no words at all. Options without a URL get past this and are
    // refused by the reader.
    if (w.empty()) return tl::unexpected(CliError::msg("give at least one URL (or --wget \"wget ... URL\")"));
    line = join_shell_words(w);
  }
  auto parsed = brinvalk::mirror::wget::options_from_wget_command(line);
  if (!parsed) {
    const bool config = parsed.error().kind == brinvalk::mirror::wget::CommandError::Kind::Config;
    // The option reader refuses a line without URL itself; the command names it in its own words.
    const bool no_url = config && parsed.error().message == "no URL given";
    CliError e = CliError::msg(no_url ? std::string("no URL to download") : parsed.error().display());
    // The kind separates a line that was read but asks for something unusable from one that could
    // not be read as a command.
    e.kind = config ? service::ServiceErrorKind::Config : service::ServiceErrorKind::InvalidInput;
    return tl::unexpected(std::move(e));
  }
  auto& options = parsed->options;
  // The working directory is read now and stored in full; any other prefix, relative ones
  // included, stays as the reader gave it.
  if (names_current_directory(options.directory_prefix)) {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec) return tl::unexpected(CliError::from_errno("cannot read the current directory", ec.value()));
    options.directory_prefix = cwd;
  }
  if (args.proxy) options.proxy = args.proxy;
  // A concurrency of 0 is raised to 1.
  if (args.concurrency) options.concurrency = *args.concurrency == 0 ? 1 : std::size_t(*args.concurrency);
  // These two switches only turn a feature on; when absent, the value from the reader stands.
  if (args.sitemaps) options.use_sitemaps = true;
  if (args.render) options.use_renderer = true;
  return std::make_pair(std::move(options), std::move(parsed->notes));
}

}  // namespace brinvalk::cli::commands::mirror
