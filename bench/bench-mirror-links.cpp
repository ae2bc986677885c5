// brinvalk::core brinvalk::parse brinvalk::mirror
// Link collection and conversion over a real mirror made by GNU wget:
//   bench-mirror-links PLAIN CONVERTED LOG
// PLAIN is a `wget -m -p -E -np -nH` copy, CONVERTED the same with -k, LOG
// the -nv log of either run (it maps every URL to its file below the -P
// folder). Prints the
// links wget followed that collection does not find, the documents whose
// converted link targets differ from wget's, and the speed of both passes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "brinvalk/core/text.hpp"
#include "brinvalk/mirror/links.hpp"
#include "brinvalk/mirror/util.hpp"

namespace fs = std::filesystem;
using namespace brinvalk;
using namespace brinvalk::mirror;

namespace {

// A file that cannot be opened gives an empty string and no error. A missing converted copy
// therefore shows up later as a document with no links.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The path is relative to the mirror's root, so it fits below both PLAIN and CONVERTED. The bytes
// are loaded for HTML and CSS only and stay empty for other kinds.
struct Doc {
  std::string url, path, bytes;
  FileKind kind;
};

// Only the lower-case endings count, so a name such as A.HTML is treated as Other and skipped by
// both passes. The size test comes first because the subtraction would wrap for a path shorter
// than the ending.
FileKind kind_of(std::string_view path) {
  auto ends = [&](std::string_view s) { return path.size() >= s.size() && path.substr(path.size() - s.size()) == s; };
  if (ends(".html") || ends(".htm")) return FileKind::Html;
  if (ends(".css")) return FileKind::Css;
  return FileKind::Other;
}

// Link texts of a document in order.
std::vector<std::string> link_texts(std::string_view bytes, FileKind kind) {
  std::vector<std::string> out;
  if (kind == FileKind::Css) {
    // The pairs are start and end offsets, so the length is their difference.
    for (auto [s, e] : css::find_css_urls(bytes)) out.emplace_back(bytes.substr(s, e - s));
  } else {
    auto enc = links::document_encoding(std::nullopt, bytes, kind);
    for (const auto& span : html::scan_tags(bytes, {}).links) out.push_back(html::link_text(bytes, span, enc));
  }
  return out;
}

// Resolving against the document's own address makes different spellings of one target equal: in
// /m/api/a.html, both b.html and ../api/b.html give /m/api/b.html. Text that does not parse is
// wrapped in a marker, so it matches only the same unparsable text.
std::string target(const core::Url& doc_file, const std::string& text) {
  auto u = core::Url::parse(text, &doc_file);
  return u ? std::string(u->href()) : "<unparsable " + text + ">";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PLAIN CONVERTED LOG\n", argv[0]);
    return 2;
  }
  const fs::path plain = argv[1], converted = argv[2];
  // 2026-… URL:http://h/p [n/n] -> "plain/api/p.html" [1]
  const std::regex line(R"rx(URL: ?(\S+) .*-> "([^"]+)")rx");
  std::vector<Doc> docs;
  std::set<std::string> fetched;
  links::ConversionContext ctx;
  std::ifstream log(argv[3]);
  for (std::string l; std::getline(log, l);) {
    std::smatch m;
    if (!std::regex_search(l, m, line)) continue;
    std::string url = m[1], path = m[2];
    // Everything up to the first slash is dropped, so plain/api/p.html becomes api/p.html. A name
    // without a slash stays whole, because npos + 1 wraps to 0.
    path = path.substr(path.find('/') + 1);  // below the -P folder
    auto parsed = core::Url::parse(url);
    if (!parsed) continue;
    // The fragment is removed here and again for the collected links, so both sets hold the same
    // form of a URL and can be compared by plain lookup.
    auto key = util::url_without_fragment(*parsed);
    fetched.insert(key);
    ctx.files[key] = path;
    docs.push_back({key, path, {}, kind_of(path)});
  }
  std::size_t bytes_total = 0, link_docs = 0;
  // All documents are read before either clock starts, so the speeds printed at the end do not
  // include reading the mirror from disk.
  for (auto& d : docs)
    if (d.kind != FileKind::Other) {
      d.bytes = read(plain / d.path);
      bytes_total += d.bytes.size();
      ++link_docs;
    }
  std::printf("files in the mirror: %zu, HTML and CSS documents: %zu (%.1f MB)\n", docs.size(), link_docs,
              double(bytes_total) / 1e6);

  // Collection: every URL wget fetched is found in some document.
  std::set<std::string> found;
  std::size_t found_links = 0;
  auto t0 = std::chrono::steady_clock::now();
  // Parsing the document's URL and filling the set are inside the timed span, so the collection
  // speed covers a little more than the link scan.
  for (const auto& d : docs) {
    if (d.kind == FileKind::Other) continue;
    auto c = links::collect_links(d.bytes, d.kind, *core::Url::parse(d.url), std::nullopt, {});
    found_links += c.links.size();
    for (const auto& l : c.links) found.insert(util::url_without_fragment(l.url));
  }
  double collect_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::size_t missed = 0;
  for (const auto& u : fetched)
    if (!found.count(u)) {
      // Each miss is counted, but only the first 20 are printed.
      if (++missed <= 20) std::printf("  fetched by wget, not found: %s\n", u.c_str());
    }
  std::size_t same_host_unfetched = 0;
  std::map<std::string, std::size_t> unfetched_by_folder;
  // The first logged document sets the host for the comparison, so the log must have given at
  // least one. Links to other hosts are left out below, since they say nothing about what this
  // mirror lacks.
  const auto host = core::Url::parse(docs.front().url)->host();
  for (const auto& u : found) {
    auto parsed = core::Url::parse(u);
    if (parsed->host() != host || fetched.count(u)) continue;
    if (++same_host_unfetched <= 15) std::printf("  found, not fetched by wget: %s\n", u.c_str());
    auto path = std::string(parsed->pathname());
    // The key is the first path segment with its slashes, so /api/java.base/x.html counts under
    // /api/. For a file at the root, such as /x.html, no second slash is found and the key is
    // empty.
    unfetched_by_folder[path.substr(0, path.find('/', 1) + 1)]++;
  }
  std::printf("collection: %zu links, %zu distinct URLs; %zu fetched by wget not found; %zu same-host URLs found "
              "that wget did not fetch\n",
              found_links, found.size(), missed, same_host_unfetched);
  for (const auto& [folder, n] : unfetched_by_folder) std::printf("  not fetched under %s: %zu\n", folder.c_str(), n);

  // Conversion: the same link targets as wget's -k output.
  std::size_t equal_docs = 0, differing_docs = 0, rewritten = 0, shown = 0;
  t0 = std::chrono::steady_clock::now();
  // This runs parallel to docs by index. Holding the output until the clock has stopped keeps the
  // comparison with wget out of the conversion time.
  std::vector<std::string> ours(docs.size());
  for (std::size_t i = 0; i < docs.size(); ++i) {
    const auto& d = docs[i];
    if (d.kind == FileKind::Other) continue;
    // The context must already map all logged URLs to their files, which is why the whole log is
    // read before the first document is converted.
    auto r = links::convert_document(d.bytes, d.kind, *core::Url::parse(d.url), d.path, std::nullopt, ctx);
    if (r) {
      rewritten += r->rewritten;
      ours[i] = std::move(r->bytes);
    } else {
      // Without a converted result, the original bytes take part in the comparison, so the
      // document still has to match wget's version.
      ours[i] = d.bytes;
    }
  }
  double convert_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  for (std::size_t i = 0; i < docs.size(); ++i) {
    const auto& d = docs[i];
    if (d.kind == FileKind::Other) continue;
    // The root /m/ is made up and no file is opened through it. It only gives both versions the
    // same base for resolving relative links.
    auto file_url = *core::Url::parse("file:///m/" + d.path);
    auto a = link_texts(ours[i], d.kind);
    auto b = link_texts(read(converted / d.path), d.kind);
    // Fragment-only links stay as written here; wget prefixes the file name.
    bool same = a.size() == b.size();
    std::size_t at = 0;
    // The counter still advances after a mismatch, so the differing pair sits at at - 1: a
    // difference at index 2 leaves at = 3. If the link counts differ, the loop does not run, at
    // stays 0 and no pair is printed.
    for (; same && at < a.size(); ++at)
      same = (!a[at].empty() && a[at].front() == '#') || target(file_url, a[at]) == target(file_url, b[at]);
    if (same) {
      ++equal_docs;
      continue;
    }
    ++differing_docs;
    if (shown++ < 15) {
      std::printf("  differs: %s (%zu links, wget %zu)", d.path.c_str(), a.size(), b.size());
      if (at > 0 && at <= a.size() && at <= b.size())
        std::printf(": ours %s, wget %s", a[at - 1].c_str(), b[at - 1].c_str());
      std::printf("\n");
    }
  }
  std::printf("conversion: %zu links rewritten; %zu documents with wget's link targets, %zu differ\n", rewritten,
              equal_docs, differing_docs);
  // A megabyte is 1e6 bytes here, and only HTML and CSS documents count as files. For 50 MB in
  // 10,000 documents, 2 seconds would print 25.0 MB/s and 200.0 us per file.
  std::printf("speed: collection %.1f MB/s, %.1f us per file; conversion %.1f MB/s, %.1f us per file\n",
              double(bytes_total) / 1e6 / collect_s, collect_s * 1e6 / double(link_docs),
              double(bytes_total) / 1e6 / convert_s, convert_s * 1e6 / double(link_docs));
  return 0;
}
