/*
 * Turns URLs into relative file paths inside a mirror folder and keeps two URLs from ending up at
 * one path. local_path_for_url splits, decodes, escapes, styles and shortens the parts of a URL,
 * apply_adjust_extension can add a suffix, and unique_local_path settles clashes and records the
 * claim. Claims live in a PathClaims that the caller owns: a tree of lower-case components, an
 * owner for each claimed path, and a cache of the "~n" numbers handed out. Claims are compared in
 * lower case, so names that differ only in case clash, while the returned path keeps its case.
 * join_local_path turns a relative path into one below a folder and refuses dot components.
 */
#include "brinvalk/mirror/paths.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "brinvalk/core/text.hpp"
#include "unicode_case.hpp"

namespace brinvalk::mirror::paths {

using core::RestrictFileNames;

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Takes an unsigned byte because a negative char would shift to a negative index into kHex. 0xE9
// becomes "%E9".
void append_escaped_byte(std::string& out, unsigned char b) {
  out += '%';
  out += kHex[b >> 4];
  out += kHex[b & 15];
}

// Percent-decodes, then keeps valid UTF-8 and escapes each byte of an
// invalid sequence.
std::string decode_component(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A '%' without two hex digits after it is kept as it stands, so "100%" and "%zz" come through
    // unchanged.
    if (s[i] == '%' && i + 2 < s.size() && core::hex_value(s[i + 1]) >= 0 && core::hex_value(s[i + 2]) >= 0) {
      bytes += char(core::hex_value(s[i + 1]) * 16 + core::hex_value(s[i + 2]));
      i += 2;
    } else {
      bytes += s[i];
    }
  }
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t before = i;
    char32_t cp = core::utf8_next(bytes, i);
    // A real U+FFFD in the text takes three bytes, so one that moved i by a single byte marks an
    // invalid byte: a lone 0xE9 comes out as "%E9".
    if (cp == 0xFFFD && i == before + 1)
      append_escaped_byte(out, static_cast<unsigned char>(bytes[before]));
    else
      out.append(bytes, before, i - before);
  }
  return out;
}

// Appends s to out as part of one path component, escaping what the style does not allow. A '%' is
// not escaped, so the escapes made by decode_component are not escaped a second time.
void escape_into(std::string& out, std::string_view s, RestrictFileNames style) {
  const bool windows = style == RestrictFileNames::Windows;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t before = i;
    char32_t cp = core::utf8_next(s, i);
    std::string_view raw = s.substr(before, i - before);
    bool escape = false;
    if (cp == 0xFFFD && raw.size() == 1) {
      escape = true;  // a stray byte
    } else if (cp == 0 || cp == U'/') {
      // These two are escaped under every style: a '/' decoded from "%2F" would split the
      // component in two, and join_local_path refuses a path with a NUL.
      escape = true;
    } else if (cp < 0x20 || cp == 0x7F) {
      escape = style != RestrictFileNames::NoControl;
    } else if (cp >= 0x80) {
      // The escape covers each byte of the character, so under Ascii "é" becomes "%C3%A9".
      escape = style == RestrictFileNames::Ascii;
    } else if (windows) {
      switch (cp) {
        case U'"': case U'*': case U'<': case U'>': case U'\\': case U'|':
          escape = true;
          break;
        case U':':
          out += '+';
          // This continues the for loop, not the switch, so the original character is not appended
          // as well. A host with a port, "host:8080", becomes "host+8080".
          continue;
        case U'?':
          // The same character that query_mark gives for this style.
          out += '@';
          continue;
        default:
          break;
      }
    }
    if (escape)
      for (char b : raw) append_escaped_byte(out, static_cast<unsigned char>(b));
    else
      out += raw;
  }
}

std::string escape_component(std::string_view s, RestrictFileNames style) {
  std::string out;
  out.reserve(s.size());
  escape_into(out, s, style);
  return out;
}

// Expects the stem in upper case and without its extension.
bool is_windows_device(std::string_view stem) {
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.substr(0, 3) == "COM" || stem.substr(0, 3) == "LPT") && stem[3] >= '0' &&
         stem[3] <= '9';
}

// Runs on a whole component after escaping, since device names and trailing characters can only be
// judged on the complete name. The case styles also change the hex digits of escapes: "%2F"
// becomes "%2f" in lower case.
std::string style_component(std::string s, RestrictFileNames style) {
  switch (style) {
    case RestrictFileNames::Lowercase:
      return detail::unicode_lower(s);
    case RestrictFileNames::Uppercase:
      return detail::unicode_upper(s);
    case RestrictFileNames::Windows: {
      // Windows reserves a device name whatever extension follows, so the stem ends at the first
      // dot: "con.txt" gives "CON" and is saved as "_con.txt".
      std::string stem = core::ascii_lowercase(s.substr(0, s.find('.')));
      for (char& c : stem) c = core::ascii_upper(c);
      if (is_windows_device(stem)) s.insert(0, "_");
      // Windows drops a dot or space at the end of a name, which would put the file under another
      // name than the one recorded. "a." becomes "a%2E".
      if (!s.empty() && s.back() == '.') {
        s.pop_back();
        s += "%2E";
      } else if (!s.empty() && s.back() == ' ') {
        s.pop_back();
        s += "%20";
      }
      return s;
    }
    default:
      return s;
  }
}

// "." and ".." would name the folder itself or its parent.
void neutralise_dots(std::string& s) {
  if (s == "." || s == "..") {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) out += "%2E";
    s = std::move(out);
  }
}

// FNV-1a, 64 bits. The names made by shorten_component depend on it, so another hash would give
// the same long URL a different file name.
std::uint64_t fnv1a64(std::string_view s) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Cuts a name over the limit to a prefix, '~' with eight hex digits of the full name's hash, and
// its extension, so long names with the same beginning still differ. With limit 20, a 30-byte name
// ending in ".html" keeps 20 - (9 + 5) = 6 bytes of prefix. A limit below 9 plus the extension
// leaves no prefix, and the result is longer than the limit.
std::string shorten_component(const std::string& s, std::size_t limit) {
  if (s.size() <= limit) return s;
  char hash[10];
  static constexpr char kLowerHex[] = "0123456789abcdef";
  auto low = static_cast<std::uint32_t>(fnv1a64(s));
  hash[0] = '~';
  for (int k = 0; k < 8; ++k) hash[1 + k] = kLowerHex[(low >> (28 - 4 * k)) & 15];
  std::string_view ext;
  if (auto dot = s.rfind('.'); dot != std::string::npos) {
    std::string_view cand = std::string_view(s).substr(dot);
    // An extension counts only with one to seven ASCII letters or digits after the dot; otherwise
    // the tail is cut with the rest.
    bool ok = cand.size() >= 2 && cand.size() <= 8;
    for (std::size_t k = 1; ok && k < cand.size(); ++k) ok = is_ascii_alnum(cand[k]);
    if (ok) ext = cand;
  }
  std::size_t used = 9 + ext.size();
  std::size_t prefix = limit > used ? limit - used : 0;
  while (prefix > 0 && (static_cast<unsigned char>(s[prefix]) & 0xC0) == 0x80) --prefix;
  std::string out = s.substr(0, prefix);
  out.append(hash, 9);
  out += ext;
  return out;
}

// Returns at least one piece, which callers rely on when they take back(): "" gives one empty
// piece, and "/a/" gives "", "a" and "".
std::vector<std::string> split_slash(std::string_view s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    auto pos = s.find('/', start);
    out.emplace_back(s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return out;
}

std::string join_slash(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

}  // namespace

NamingConfig naming_config_from_options(const core::MirrorOptions& o) {
  NamingConfig c;
  c.default_page = o.default_page.empty() ? "index.html" : o.default_page;
  c.cut_dirs = o.cut_dirs;
  c.max_name_length = o.max_name_length;
  c.no_host_directories = o.no_host_directories;
  c.no_directories = o.no_directories;
  // Auto is settled here as Unix.
  c.style = o.restrict_file_names == RestrictFileNames::Auto ? RestrictFileNames::Unix : o.restrict_file_names;
  return c;
}

// Nothing without a query. The mark is appended to the name unescaped, so under Windows it has to
// be a character that file names allow there.
std::optional<char> query_mark(const NamingConfig& config, const core::Url& url) {
  if (!url.query()) return std::nullopt;
  return config.style == RestrictFileNames::Windows ? '@' : '?';
}

// Splits the path before decoding it, so an encoded slash stays inside its component: "/a%2Fb/c"
// gives the folder "a%2Fb" and the file "c". The result is not yet unique; unique_local_path takes
// care of that.
std::string local_path_for_url(const NamingConfig& config, const core::Url& url) {
  const auto style = config.style == RestrictFileNames::Auto ? RestrictFileNames::Unix : config.style;
  std::vector<std::string> comps;
  if (!config.no_host_directories && !config.no_directories) {
    std::string host = url.hostname().empty() ? std::string("unknown") : std::string(url.hostname());
    if (auto port = url.port()) host += ":" + std::to_string(*port);
    comps.push_back(style_component(escape_component(host, style), style));
  }
  // A URL with an opaque path has no folders, so it gets the default page's name.
  auto pieces = split_slash(url.has_opaque_path() ? std::string_view() : url.pathname());
  std::string file_piece = pieces.back();
  pieces.pop_back();
  std::vector<std::string> folders;
  for (const auto& p : pieces)
    if (!p.empty()) folders.push_back(decode_component(p));
  if (!config.no_directories) {
    // Counts folders only, not the host or the file: with cut_dirs 1, "/a/b/c.html" keeps
    // "b/c.html". A count beyond the folders there are drops them all.
    std::size_t skip = std::min<std::size_t>(config.cut_dirs, folders.size());
    for (std::size_t i = skip; i < folders.size(); ++i)
      comps.push_back(style_component(escape_component(folders[i], style), style));
  }
  std::string name = escape_component(file_piece.empty() ? config.default_page : decode_component(file_piece), style);
  if (auto query = url.query()) {
    name += *query_mark(config, url);
    // The query belongs to the file name, so its slashes are escaped: "/a/?u=x/y" gives
    // "index.html?u=x%2Fy" in folder "a" under Unix.
    escape_into(name, decode_component(*query), style);
  }
  name = style_component(std::move(name), style);
  if (name.empty()) name = "index.html";
  comps.push_back(std::move(name));
  // Shortening comes last, so the limit applies to the escaped and styled name.
  for (auto& c : comps) {
    neutralise_dots(c);
    c = shorten_component(c, config.max_name_length);
  }
  return join_slash(comps);
}

// Looks at the end of the whole name, query included: a Css file "a.css?v=1" becomes
// "a.css?v=1.css", and an Html "page.php" becomes "page.php.html".
std::string apply_adjust_extension(std::string_view path, FileKind kind) {
  std::string lower = core::ascii_lowercase(path);
  auto ends = [&](std::string_view suffix) {
    return lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  std::string out(path);
  if (kind == FileKind::Html && !ends(".html") && !ends(".htm")) out += ".html";
  if (kind == FileKind::Css && !ends(".css")) out += ".css";
  return out;
}

bool is_reserved_top_name(std::string_view c) {
  return c == ".brinvalk-mirror.json" || c == ".brinvalk-mirror.json.tmp" || c == ".brinvalk-parts";
}

// replace_whole in links.cpp removes and rewrites files with this suffix, so a mirrored file under
// such a name could be lost during conversion.
bool is_conversion_temp_name(std::string_view lowered_path) {
  constexpr std::string_view suffix = ".brinvalk-tmp";
  return lowered_path.size() >= suffix.size() && lowered_path.substr(lowered_path.size() - suffix.size()) == suffix;
}

namespace {

std::string lower_path(std::string_view path) { return detail::unicode_lower(path); }

// The parent's number has a fixed width and comes first, so two different pairs of parent and
// component cannot share a key.
std::string node_key(std::uint64_t parent, std::string_view component) {
  std::string key(sizeof parent + component.size(), '\0');
  std::memcpy(key.data(), &parent, sizeof parent);
  std::memcpy(key.data() + sizeof parent, component.data(), component.size());
  return key;
}

PathClaims::Node* child_node(PathClaims& claims, std::uint64_t parent, std::string_view component) {
  auto it = claims.tree.find(node_key(parent, component));
  return it == claims.tree.end() ? nullptr : &it->second;
}

// The node of a whole lower path, if it was ever claimed or a parent of a claim.
PathClaims::Node* find_node(PathClaims& claims, std::string_view lower) {
  PathClaims::Node* node = nullptr;
  std::uint64_t parent = 0;
  for (std::size_t start = 0;;) {
    const auto slash = lower.find('/', start);
    node = child_node(claims, parent, lower.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (node == nullptr || slash == std::string_view::npos) return node;
    parent = node->number;
    start = slash + 1;
  }
}

// Stays true after the files below are released, because release_path clears only the file mark.
bool is_folder(PathClaims& claims, std::string_view lower) {
  const auto* node = find_node(claims, lower);
  return node != nullptr && node->folder;
}

// The first proper parent of a lower path that is a claimed file (or, at the
// top, a reserved name), by its component number.
std::optional<std::size_t> parent_taken_as_file(PathClaims& claims, std::string_view lower) {
  std::uint64_t parent = 0;
  std::size_t index = 0;
  for (std::size_t start = 0, slash = lower.find('/'); slash != std::string_view::npos;
       start = slash + 1, slash = lower.find('/', start), ++index) {
    const auto component = lower.substr(start, slash - start);
    if (index == 0 && is_reserved_top_name(component)) return index;
    const auto* node = child_node(claims, parent, component);
    if (node == nullptr) return std::nullopt;  // nothing below it is claimed
    if (node->file) return index;
    parent = node->number;
  }
  return std::nullopt;
}

// Marks each parent as a folder and the last component as a file, then sets the owner, replacing
// an earlier one. It checks for no clash itself.
void claim_lower(PathClaims& claims, const std::string& lower, std::string_view url_key) {
  std::uint64_t parent = 0;
  for (std::size_t start = 0;;) {
    const auto slash = lower.find('/', start);
    const auto component = std::string_view(lower).substr(start, slash == std::string::npos ? slash : slash - start);
    auto [it, added] = claims.tree.try_emplace(node_key(parent, component));
    // The size after insertion starts at 1, which leaves 0 for the root. Numbers stay unique only
    // as long as no node is erased from the tree.
    if (added) it->second.number = claims.tree.size();
    if (slash == std::string::npos) {
      it->second.file = true;
      break;
    }
    it->second.folder = true;
    parent = it->second.number;
    start = slash + 1;
  }
  claims.owners[lower] = std::string(url_key);
}

// The first proper parent, by its component number, that no claim made a
// folder and that something other than a folder takes on disk.
std::optional<std::size_t> parent_in_the_way(PathClaims& claims, const std::vector<std::string>& comps,
                                             const std::function<OnDisk(std::string_view)>& on_disk) {
  std::string prefix;
  for (std::size_t i = 0; i + 1 < comps.size(); ++i) {
    if (i > 0) prefix += '/';
    prefix += comps[i];
    // A parent that a claim already made a folder is not looked up on disk. The lookup gets the
    // path in its own case, the claim check the lower-case one.
    if (!is_folder(claims, lower_path(prefix)) && on_disk(prefix) == OnDisk::Other) return i;
  }
  return std::nullopt;
}

}  // namespace

// Tries candidates until one is free, claims it and returns it; the same key asking again gets its
// own path back. If A, B and C all want "page.html", A gets it, B gets "page~1.html", and C starts
// at the recorded next number, 2. An empty on_disk skips the disk checks.
std::string unique_local_path(PathClaims& claims, std::string_view path, std::string_view url_key,
                              const std::function<OnDisk(std::string_view)>& on_disk) {
  std::vector<std::string> comps = split_slash(path);
  const std::string given_last = comps.back();
  // Builds on the given name each time, so numbers do not pile up. The number goes before a short
  // extension, "page~1.html", but after a name whose only dot comes first: ".htaccess~1".
  auto number = [&](std::uint32_t n) {
    auto dot = given_last.rfind('.');
    if (dot != std::string::npos && dot != 0 && given_last.size() - dot <= 8)
      comps.back() = given_last.substr(0, dot) + "~" + std::to_string(n) + given_last.substr(dot);
    else
      comps.back() = given_last + "~" + std::to_string(n);
  };
  std::uint32_t n = 0;
  std::string unnumbered;  // lower case, once its parents are settled
  while (true) {
    std::string candidate = join_slash(comps);
    std::string lower = lower_path(candidate);
    // A proper parent that is a file (or a reserved name) gets a '_'.
    if (auto index = parent_taken_as_file(claims, lower)) {
      // The renamed parent may be taken too, so the whole check starts again: "a.html/b.css"
      // beside a claimed file "a.html" becomes "a.html_/b.css".
      comps[*index] += '_';
      continue;
    }
    if (on_disk) {
      if (auto index = parent_in_the_way(claims, comps, on_disk)) {
        comps[*index] += '_';
        continue;
      }
    }
    if (unnumbered.empty()) {
      unnumbered = lower;
      // The numbers below the last one given were all taken, and still are:
      // the first this key holds among them, else the next one.
      if (auto it = claims.numbering.find(unnumbered); it != claims.numbering.end()) {
        const auto& numbering = it->second;
        auto held = numbering.holders.find(std::string(url_key));
        n = held != numbering.holders.end() ? held->second : numbering.next;
        // A held number of 0 means this key owns the unnumbered name, which the checks below then
        // accept.
        if (n > 0) {
          number(n);
          continue;
        }
      }
    }
    bool clash = is_folder(claims, lower) || (comps.size() == 1 && is_reserved_top_name(lower)) ||
                 is_conversion_temp_name(lower);
    auto it = claims.owners.find(lower);
    if (!clash) clash = it != claims.owners.end() && it->second != url_key;
    // Only a folder on disk blocks an unclaimed name.
    if (!clash && it == claims.owners.end() && on_disk) clash = on_disk(candidate) == OnDisk::Folder;
    if (!clash) {
      claim_lower(claims, lower, url_key);
      if (n > 0) {
        auto& numbering = claims.numbering[unnumbered];
        numbering.holders.try_emplace(std::string(url_key), n);
        numbering.next = std::max(numbering.next, n + 1);
      }
      return candidate;
    }
    // Notes which key holds the name just refused, before n moves on, so that key finds its number
    // directly next time. There is no owner when a folder or a reserved name caused the clash.
    if (it != claims.owners.end()) claims.numbering[unnumbered].holders.try_emplace(it->second, n);
    number(++n);
  }
}

// Claims the path without looking for clashes. The number cache is dropped because a changed owner
// could make its holders wrong.
void claim_path(PathClaims& claims, std::string_view path, std::string_view url_key) {
  claim_lower(claims, lower_path(path), url_key);
  claims.numbering.clear();
}

std::optional<std::string> path_owner(const PathClaims& claims, std::string_view path) {
  auto it = claims.owners.find(lower_path(path));
  if (it == claims.owners.end()) return std::nullopt;
  return it->second;
}

// The node stays in the tree with its number and folder mark, since claims below it are keyed by
// that number. The number cache is dropped because it would skip the name that is free again.
void release_path(PathClaims& claims, std::string_view path) {
  const std::string lower = lower_path(path);
  if (claims.owners.erase(lower) > 0) {
    if (auto* node = find_node(claims, lower)) node->file = false;
  }
  claims.numbering.clear();
}

// Returns nothing for an empty or absolute path, one with a NUL, or one with a "." or ".."
// component. Empty components are skipped, so "a//b" joins as "a/b".
std::optional<std::filesystem::path> join_local_path(const std::filesystem::path& folder, std::string_view relative) {
  if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string_view::npos) return std::nullopt;
  std::filesystem::path out = folder;
  bool first = true;
  for (const auto& c : split_slash(relative)) {
    if (c == "." || c == "..") return std::nullopt;
    if (c.empty()) continue;
    if (first && folder.empty())
      out = std::filesystem::path(c);
    else
      out /= c;
    first = false;
  }
  if (first) return std::nullopt;  // only separators
  return out;
}

}  // namespace brinvalk::mirror::paths
