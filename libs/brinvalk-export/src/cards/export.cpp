// The cards export driver: collect the card pages, then write the folder.
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "brinvalk/analysis/cards.hpp"
#include "brinvalk/core/time.hpp"
#include "brinvalk/core/url/whatwg_url.hpp"
#include "brinvalk/export/cards.hpp"
#include "brinvalk/export/row_spool.hpp"
#include "brinvalk/store/seams.hpp"
#include "brinvalk/core/synced_rename.hpp"
#include "file_out.hpp"

namespace brinvalk::exports::cards {

bool CardCollector::operator()(const core::PageRecord& page) {
  if (cancel.load(std::memory_order_relaxed)) {
    cancelled = true;
    return false;
  }
  if (!core::cards::is_card_page(page)) return true;
  auto stored = store.card_props_for_url(page.url);
  core::PageCard card =
      analysis::cards::build_page_card(page, stored ? *stored : std::vector<core::CardProperty>{});
  items.push_back(CardExportItem{std::move(card), std::make_shared<core::PageRecord>(page), page.link_score});
  return true;
}

namespace {

std::string today_utc() {
  auto f = core::to_utc_fields(core::DateTime::now());
  return fmt::format("{:04}-{:02}-{:02}", f.year, f.month, f.day);
}

// The HTML to convert: rendered first, else the body; the crawl file keeps
// both beside the record, so they are read one page at a time.
core::Result<std::string> page_html(store::StoreReadSeam& store, const core::PageRecord& page) {
  if (page.fetch.rendered_html && !page.fetch.rendered_html->empty()) return *page.fetch.rendered_html;
  if (!page.fetch.body.empty()) return page.fetch.body;
  auto html = store.page_html_by_url(page.url);
  if (!html) return tl::unexpected(html.error());
  if (!*html) return std::string();
  if ((*html)->rendered && !(*html)->rendered->empty()) return std::move(*(*html)->rendered);
  return std::move((*html)->body);
}

// Put on the disk together at the end: a copy per page, each synced, made
// the export many times slower.
core::Status write_relative(const std::filesystem::path& folder, std::string_view relative, std::string_view bytes) {
  auto path = join_inside(folder, relative);
  if (!path) return tl::unexpected(path.error());
  return write_file(*path, bytes, core::ReplacingFile::Sync::Deferred);
}

// Written as it is put together: the file is as large as the lines the
// cards left, some 60 MB for 300,000 pages.
core::Status write_llms_txt(const std::filesystem::path& folder, const LlmsBuilder& llms, std::uint64_t section_limit) {
  auto path = join_inside(folder, "llms.txt");
  if (!path) return tl::unexpected(path.error());
  if (auto made = create_parent(*path); !made) return made;
  auto file = FileOut::create(*path);
  if (!file) return tl::unexpected(file.error());
  core::Status written;
  llms.finish(section_limit, [&](std::string_view piece) {
    written = file->write(piece);
    return written.has_value();
  });
  if (!written) return written;
  return file->commit(core::ReplacingFile::Sync::Deferred);
}

// Of a page card the files after the Markdown copies read only its
// description (llms.txt), the values the page did not confirm
// (verification.csv) and the accepted inferences (content-suggestions.csv);
// a product card goes whole into the feeds.
bool read_after_copies(const core::PageCard& card, const core::CardProperty& p) {
  using core::CardPropertyStatus;
  return card.kind == core::CardKind::Product || p.key == "description" || p.status == CardPropertyStatus::NotFound ||
         (p.property_class == core::CardPropertyClass::Inference && p.status == CardPropertyStatus::Accepted);
}

// The cards of every card page wait for the files after the copies: what
// none of them reads is dropped (a property's own URL, the notes), and a
// page's record is kept only for a home page (the name and summary of
// llms.txt).
void keep_what_later_files_read(CardExportItem& item) {
  core::PageCard& card = item.card;
  std::erase_if(card.properties, [&](const core::CardProperty& p) { return !read_after_copies(card, p); });
  for (auto& p : card.properties) std::string().swap(p.url);
  card.properties.shrink_to_fit();
  std::vector<std::string>().swap(card.notes);
  auto url = core::Url::parse(card.url);
  if (url && url->pathname() == "/") return;
  item.page.reset();
}

// A page card whose kept properties none of the files after llms.txt lists:
// no feed, JSON-LD block, verification or suggestion row reads it.
bool only_llms_reads(const CardExportItem& item) {
  using core::CardPropertyStatus;
  if (item.card.kind == core::CardKind::Product || item.page) return false;
  return std::all_of(item.card.properties.begin(), item.card.properties.end(), [](const core::CardProperty& p) {
    return p.key == "description" && p.status != CardPropertyStatus::NotFound &&
           !(p.property_class == core::CardPropertyClass::Inference && p.status == CardPropertyStatus::Accepted);
  });
}

}  // namespace

core::Result<CardsExportResult> export_cards(store::StoreReadSeam& store, const core::CardsExportOptions& options,
                                             const std::filesystem::path& folder, const std::atomic<bool>& cancel) {
  if (auto made = create_folder(folder); !made) return tl::unexpected(made.error());

  CardCollector collect{cancel, store, {}, false};
  UniqueNames names;
  const std::string today = today_utc();
  // Each copy is made while its record is at hand (the records of every card
  // page were held until the end of the walk), waits in an unnamed file (gone
  // with the process), and is put in place once the walk has ended
  // uncancelled: a cancel leaves the folder as it was.
  std::optional<RowSpool> spool;
  std::vector<std::uint64_t> copies;
  if (options.markdown) {
    auto opened = RowSpool::create();
    if (!opened) return tl::unexpected(opened.error());
    spool.emplace(std::move(*opened));
  }
  // Each card's llms.txt line is taken as the walk meets it: a card that only
  // llms.txt reads is then let go (a card held to the end took some 800
  // bytes, 240 MB for 300,000 pages).
  LlmsBuilder llms(options.links_to_markdown);
  std::uint64_t cards = 0;
  core::Status copied;
  auto walked = store.for_each_page_record([&](const core::PageRecord& page) {
    const std::size_t before = collect.items.size();
    if (!collect(page)) return false;
    if (collect.items.size() == before) return true;
    CardExportItem& item = collect.items.back();
    if (options.markdown) {
      auto html = page_html(store, *item.page);
      if (!html) {
        copied = tl::unexpected(html.error());
        return false;
      }
      std::string rel = unique_path(names, "pages/" + url_file_path(item.card.url, "md"));
      auto kept = spool->append(Row{std::move(rel), markdown_copy(item, *html, options, today)});
      if (!kept) {
        copied = tl::unexpected(kept.error());
        return false;
      }
      copies.push_back(*kept);
    }
    keep_what_later_files_read(item);
    ++cards;
    if (options.llms) llms.add(item);
    if (only_llms_reads(item)) collect.items.pop_back();
    return true;
  });
  if (!walked) return tl::unexpected(walked.error());
  if (!copied) return tl::unexpected(copied.error());
  if (collect.cancelled || cancel.load()) return tl::unexpected(core::CoreError::other("cancelled"));
  for (const std::uint64_t handle : copies) {
    auto copy = spool->read(handle);
    if (!copy) return tl::unexpected(copy.error());
    if (auto ok = write_relative(folder, std::get<std::string>((*copy)[0]), std::get<std::string>((*copy)[1])); !ok)
      return tl::unexpected(ok.error());
  }
  const std::vector<CardExportItem>& items = collect.items;

  CardsExportResult result;
  result.cards = cards;
  std::uint64_t files = 0;
  if (options.markdown) files += cards;
  if (options.llms) {
    if (auto ok = write_llms_txt(folder, llms, options.llms_section_limit); !ok) return tl::unexpected(ok.error());
    ++files;
  }
  if (options.openai_feed) {
    FeedBuild feed = build_openai_feed(items, options);
    if (auto ok = write_relative(folder, "feeds/openai.jsonl", feed.text); !ok) return tl::unexpected(ok.error());
    ++files;
    result.feed_rows = feed.rows;
    result.feed_skipped = feed.skipped;
  }
  if (options.merchant_feed) {
    FeedBuild feed = build_merchant_feed(items, options.include_unverified_price);
    if (auto ok = write_relative(folder, "feeds/merchant.tsv", feed.text); !ok) return tl::unexpected(ok.error());
    ++files;
    result.feed_rows += feed.rows;
    result.feed_skipped = std::max(result.feed_skipped, feed.skipped);
  }
  if (options.jsonld) {
    for (const auto& item : items) {
      if (!needs_jsonld(item.card)) continue;
      std::string rel = unique_path(names, "jsonld/" + url_file_path(item.card.url, "json"));
      if (auto ok = write_relative(folder, rel, jsonld_product(item.card)); !ok) return tl::unexpected(ok.error());
      ++files;
    }
  }
  if (auto ok = write_relative(folder, "verification.csv", verification_csv(items)); !ok)
    return tl::unexpected(ok.error());
  auto suggestions = content_suggestions_csv(store, items);
  if (!suggestions) return tl::unexpected(suggestions.error());
  if (auto ok = write_relative(folder, "content-suggestions.csv", *suggestions); !ok) return tl::unexpected(ok.error());
  if (auto ok = write_relative(folder, "HOW-TO-PUBLISH.md", publishing_notes(options.openai_feed, options.merchant_feed));
      !ok)
    return tl::unexpected(ok.error());
  result.files = files + 3;
  core::sync_file_system(folder);
  return result;
}

}  // namespace brinvalk::exports::cards
