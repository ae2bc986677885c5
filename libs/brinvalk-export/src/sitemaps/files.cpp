// The sitemap writer: one pass over the pages (two for images), each urlset
// file written as soon as it is full, and an index after a split.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/export/sitemaps.hpp"
#include "brinvalk/export/util.hpp"
#include "brinvalk/export/writers.hpp"
#include "brinvalk/store/seams.hpp"
#include "file_out.hpp"

namespace brinvalk::exports {

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr std::string_view kSitemapNs = "http://www.sitemaps.org/schemas/sitemap/0.9";
constexpr std::string_view kImageNs = "http://www.google.com/schemas/sitemap-image/1.1";
constexpr std::string_view kXhtmlNs = "http://www.w3.org/1999/xhtml";
constexpr std::size_t kCloseLength = 10;  // "</urlset>\n"

// The enum's number is the index, so the words must keep the order of ChangeFreq's values.
std::string_view changefreq_word(core::ChangeFreq f) {
  static constexpr std::string_view words[] = {"always", "hourly", "daily", "weekly", "monthly", "yearly", "never"};
  return words[static_cast<std::size_t>(f)];
}

// The rule's value for a page at `depth`, last modified at `date`.
template <class V>
std::optional<V> rule_value(const core::SitemapRule<V>& rule, std::uint32_t depth,
                            const std::optional<core::DateTime>& date, const core::DateTime& reference) {
  // The alternatives are picked by position: 1 is a fixed value, 2 goes by depth, 3 by age. Any
  // other falls through to no value, which leaves the element out. Reordering the variant would
  // change the meaning here.
  if (const V* fixed = std::get_if<1>(&rule)) return *fixed;
  if (const auto* by_depth = std::get_if<2>(&rule)) {
    if (by_depth->empty()) return std::nullopt;
    // Depths past the end of the list use its last value: with 3 entries, depth 7 reads index 2.
    return (*by_depth)[std::min<std::size_t>(depth, by_depth->size() - 1)];
  }
  if (const auto* by_age = std::get_if<3>(&rule)) {
    if (by_age->empty() || !date) return std::nullopt;
    const std::int64_t age = age_in_days(*date, reference);
    // The first limit that is not below the age wins, so limits work as steps only in ascending
    // order. With 7, 30 and 365 days, an age of 10 takes the value for 30, and an age of 400 falls
    // to the last value.
    for (const auto& [days, value] : *by_age)
      if (static_cast<std::int64_t>(days) >= age) return value;
    return by_age->back().second;
  }
  return std::nullopt;
}

std::string xml_text(std::string_view text) { return writers::xml_escape(text); }
// Escaping comes last, so that ascii_url sees the URL itself and not entities such as "&amp;".
std::string xml_url(std::string_view url) { return writers::xml_escape(ascii_url(url)); }

// A closed urlset ready to be written, with the lastmod that the index will give for it.
struct Pending {
  std::string text;
  std::optional<std::string> lastmod;
};

// The state of one export. `options` and `sink` are references and must outlive it. `current`,
// `current_lastmod` and `in_file` describe the urlset being filled, while `files_written` and
// `written` describe those already handed to the sink.
struct Run {
  const core::SitemapOptions& options;
  const SitemapSink& sink;
  SitemapPatterns patterns;
  SitemapImageIndex images;
  util::PageLinkFactsByUrl page_links;
  core::DateTime reference;
  bool image_mode = false;
  bool hreflang_mode = false;
  std::string header;
  std::string stem;
  std::string extension;

  std::string current;
  std::optional<std::string> current_lastmod;
  std::uint64_t in_file = 0;
  std::uint64_t total = 0;
  std::uint64_t files_written = 0;
  std::optional<std::string> origin;
  std::vector<std::pair<std::string, std::optional<std::string>>> written;
  // The page callback can only return a bool, so `visit` leaves the reason for stopping here and
  // write_sitemap_files returns it after the walk.
  std::optional<core::CoreError> error;

  // Numbers run on across calls, from "stem-1" upwards. A name enters `written` only after the
  // sink took the file, so the index never lists one that failed.
  core::Status write_numbered(std::vector<Pending>& waiting) {
    for (auto& chunk : waiting) {
      ++files_written;
      std::string name = fmt::format("{}-{}.{}", stem, files_written, extension);
      std::string bytes = std::move(chunk.text);
      if (options.gzip) {
        auto packed = gzip_bytes(bytes);
        if (!packed) return tl::unexpected(packed.error());
        bytes = std::move(*packed);
      }
      if (auto ok = sink(name, bytes); !ok) return ok;
      written.emplace_back(std::move(name), std::move(chunk.lastmod));
    }
    waiting.clear();
    return {};
  }

  // Dates, change frequency, priority and language links are written for the Xml kind only; other
  // kinds get the location and the images.
  std::string entry_text(const core::PageRecord& page, const std::vector<std::string>& page_images,
                         const std::optional<SitemapLastmod>& lastmod) const {
    std::string e = fmt::format("  <url>\n    <loc>{}</loc>\n", xml_url(page.url));
    if (options.kind == core::SitemapKind::Xml) {
      if (lastmod) e += fmt::format("    <lastmod>{}</lastmod>\n", xml_text(lastmod->text));
      std::optional<core::DateTime> date;
      if (lastmod) date = lastmod->time;
      if (auto f = rule_value(options.changefreq, page.depth, date, reference))
        e += fmt::format("    <changefreq>{}</changefreq>\n", changefreq_word(*f));
      if (auto p = rule_value(options.priority, page.depth, date, reference)) {
        // NaN needs its own test, as clamp would pass it through unchanged. Other values are held
        // to the range: 1.7 is written as 1.0.
        float v = std::isnan(*p) ? 0.0f : std::clamp(*p, 0.0f, 1.0f);
        e += fmt::format("    <priority>{:.1f}</priority>\n", v);
      }
      if (hreflang_mode && page.data)
        for (const auto& alt : page.data->hreflang)
          e += fmt::format("    <xhtml:link rel=\"alternate\" hreflang=\"{}\" href=\"{}\"/>\n", xml_text(alt.lang),
                           xml_url(alt.url));
    }
    for (const auto& image : page_images)
      e += fmt::format("    <image:image>\n      <image:loc>{}</image:loc>\n    </image:image>\n", xml_url(image));
    e += "  </url>\n";
    return e;
  }

  // Returns true for pages left out as well as for those written; false comes only with `error`
  // set.
  bool visit(const core::PageRecord& page) {
    if (sitemap_left_out(page, options, patterns, page_links)) return true;
    std::vector<std::string> page_images;
    if (image_mode) page_images = sitemap_page_images(page, options, images);
    if (options.kind == core::SitemapKind::Image && page_images.empty()) return true;
    auto lastmod = sitemap_lastmod(page, options);
    if (!lastmod) {
      error = lastmod.error();
      return false;
    }
    std::string entry = entry_text(page, page_images, *lastmod);

    // Both tests need an entry in the file already, so an empty urlset is never closed and
    // written.
    const bool full = in_file > 0 && in_file >= options.max_urls_per_file;
    // Room for the closing tag is counted in: with a limit of 1000, 900 bytes plus an entry of 95
    // plus 10 makes 1005, so the entry opens the next file. The sizes are those before gzip.
    const bool too_big = in_file > 0 && current.size() + entry.size() + kCloseLength > options.max_bytes_per_file;
    if (full || too_big) {
      current += "</urlset>\n";
      std::vector<Pending> waiting;
      waiting.push_back({std::move(current), std::move(current_lastmod)});
      // The old text was moved out, so the next file starts again from the shared header, with no
      // lastmod and no entries.
      current = header;
      current_lastmod.reset();
      in_file = 0;
      if (auto ok = write_numbered(waiting); !ok) {
        error = ok.error();
        return false;
      }
    }
    // An entry that doesn't fit into an empty file can't be helped by another split, so the export
    // ends with an error.
    if (in_file == 0 && header.size() + entry.size() + kCloseLength > options.max_bytes_per_file) {
      error = core::CoreError::config(
          fmt::format("a single sitemap entry ({} bytes) exceeds max_bytes_per_file", entry.size()));
      return false;
    }
    // The first written page whose URL parses gives the scheme, host and port that the index uses
    // when no base URL is set.
    if (!origin)
      if (auto u = core::Url::parse(page.url)) {
        std::string o = fmt::format("{}://{}", u->scheme(), u->hostname());
        if (auto port = u->port()) o += fmt::format(":{}", *port);
        origin = std::move(o);
      }
    // Keeps the greatest lastmod by string comparison; pages without one leave it as it is.
    if (*lastmod && (!current_lastmod || *current_lastmod < (*lastmod)->text)) current_lastmod = (*lastmod)->text;
    current += entry;
    ++in_file;
    ++total;
    return true;
  }

  core::Status write_index() {
    // Trailing slashes are cut because the join below adds its own.
    std::string base = options.base_url ? *options.base_url : origin.value_or("");
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::string text = fmt::format("{}<sitemapindex xmlns=\"{}\">\n", kDeclaration, kSitemapNs);
    for (const auto& [name, lastmod] : written) {
      text += fmt::format("  <sitemap>\n    <loc>{}</loc>\n", xml_url(base + "/" + name));
      if (lastmod) text += fmt::format("    <lastmod>{}</lastmod>\n", xml_text(*lastmod));
      text += "  </sitemap>\n";
    }
    text += "</sitemapindex>\n";
    // The index stays plain XML under gzip too; only the urlsets it lists are packed.
    return sink(stem + "_index.xml", text);
  }
};

}  // namespace

// The options and patterns are checked before any page is read, so a bad setting fails with
// nothing handed to the sink. The image pass has to finish before the main one, as `visit` looks
// images up in its result.
core::Status write_sitemap_files(store::StoreReadSeam& store, const core::SitemapOptions& options,
                                 const SitemapSink& sink, std::uint64_t* urls) {
  // Cleared first, so a caller reads 0 after an early error; the real total is set only once the
  // walk has succeeded.
  if (urls) *urls = 0;
  if (options.max_urls_per_file == 0) return tl::unexpected(core::CoreError::config("max_urls_per_file must be > 0"));
  // Aggregate initialisation binds these two by position, so `options` and `sink` must stay the
  // first members of Run.
  Run run{options, sink};
  if (options.file_stem)
    if (auto ok = check_sitemap_file_stem(*options.file_stem); !ok) return ok;
  auto include = compile_sitemap_patterns(options.include_patterns);
  if (!include) return tl::unexpected(core::CoreError::config(include.error()));
  auto exclude = compile_sitemap_patterns(options.exclude_patterns);
  if (!exclude) return tl::unexpected(core::CoreError::config(exclude.error()));
  run.patterns = {std::move(*include), std::move(*exclude)};
  // Taken once, so the age rules measure every page from the same moment.
  run.reference = options.reference_time.value_or(core::DateTime::now());
  run.image_mode = options.kind == core::SitemapKind::Image || options.include_images;
  run.hreflang_mode = options.kind == core::SitemapKind::Xml && options.hreflang;
  // The tag is left open here so that the namespaces the mode needs can be added before the
  // closing bracket.
  run.header = fmt::format("{}<urlset xmlns=\"{}\"", kDeclaration, kSitemapNs);
  if (run.image_mode) run.header += fmt::format(" xmlns:image=\"{}\"", kImageNs);
  if (run.hreflang_mode) run.header += fmt::format(" xmlns:xhtml=\"{}\"", kXhtmlNs);
  run.header += ">\n";
  run.stem = sitemap_file_stem(options);
  run.extension = options.gzip ? "xml.gz" : "xml";

  if (run.image_mode) {
    auto indexed = store.for_each_page_record([&](const core::PageRecord& page) {
      // A broken image answers with the server's HTML error page: it is
      // known as an image only by the pages that embed it, so any failed URL
      // is noted too, for its status to keep it out.
      const std::uint16_t status = util::first_response_status(page);
      if (page.resource_type == core::ResourceType::Image || status != 200)
        run.images[page.url] = {page.inlinks, status, page.is_internal};
      return true;
    });
    if (!indexed) return indexed;
  }
  auto page_links = read_sitemap_page_links(store);
  if (!page_links) return tl::unexpected(page_links.error());
  run.page_links = std::move(*page_links);
  run.current = run.header;
  auto walked = store.for_each_page_record([&](const core::PageRecord& page) { return run.visit(page); });
  if (!walked) return walked;
  if (run.error) return tl::unexpected(*run.error);
  if (urls) *urls = run.total;
  // With no entry written there is no file at all, and the export still succeeds.
  if (run.total == 0) return {};
  run.current += "</urlset>\n";
  // Nothing was split off, so the only file takes the plain stem without a number, and no index is
  // needed. Otherwise the last urlset gets the next number and the index follows once all names
  // are known.
  if (run.files_written == 0) {
    std::string bytes = std::move(run.current);
    if (options.gzip) {
      auto packed = gzip_bytes(bytes);
      if (!packed) return tl::unexpected(packed.error());
      bytes = std::move(*packed);
    }
    return sink(run.stem + "." + run.extension, bytes);
  }
  std::vector<Pending> waiting;
  waiting.push_back({std::move(run.current), std::move(run.current_lastmod)});
  if (auto ok = run.write_numbered(waiting); !ok) return ok;
  return run.write_index();
}

// The folder is copied into the sink, but `written` is held by reference and must outlive it. A
// path is added only after its file was written.
SitemapSink sitemap_file_writer(const std::filesystem::path& folder, std::vector<std::filesystem::path>& written) {
  return [folder, &written](const std::string& name, std::string_view bytes) -> core::Status {
    std::filesystem::path path = folder / name;
    if (auto ok = write_file(path, bytes); !ok) return ok;
    written.push_back(std::move(path));
    return {};
  };
}

// On failure the caller gets the error and no list of paths; files written before it are not
// removed here.
core::Result<std::vector<std::filesystem::path>> export_sitemaps(store::StoreReadSeam& store,
                                                                 const core::SitemapOptions& options,
                                                                 const std::filesystem::path& folder,
                                                                 std::uint64_t* urls) {
  if (auto made = create_folder(folder); !made) return tl::unexpected(made.error());
  std::vector<std::filesystem::path> written;
  if (auto ok = write_sitemap_files(store, options, sitemap_file_writer(folder, written), urls); !ok)
    return tl::unexpected(ok.error());
  return written;
}

}  // namespace brinvalk::exports
