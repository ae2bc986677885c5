#pragma once
// The cards export: the page cards of one crawl written as a folder that a
// site owner can publish for assistants and shopping services (Markdown
// copies, JSON-LD product blocks, llms.txt, two product feeds, a verification
// list, content suggestions and a publishing guide).
//
//   std::atomic<bool> cancel{false};
//   auto result = cards::export_cards(store, options, "/tmp/out", cancel);
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brinvalk/core/cards.hpp"
#include "brinvalk/core/config/cards_export_options.hpp"
#include "brinvalk/core/error.hpp"
#include "brinvalk/core/records/page_record.hpp"
#include "brinvalk/core/replacing_file.hpp"
#include "brinvalk/core/text_blocks.hpp"

namespace brinvalk::store {
class StoreReadSeam;
}

namespace brinvalk::exports::cards {

// One page of the export: its card, its link score and its record. The
// record is held while the page's Markdown copy is written; afterwards only a
// home page keeps it (llms.txt reads its name and summary). A card page stays
// in the list to the end when a file after llms.txt reads it, and a record is
// 2.5 KB before its texts.
struct CardExportItem {
  core::PageCard card;
  std::shared_ptr<core::PageRecord> page;
  std::optional<double> link_score;
};

struct CardsExportResult {
  std::uint64_t cards = 0;
  std::uint64_t files = 0;
  std::uint64_t feed_rows = 0;
  std::uint64_t feed_skipped = 0;
  bool operator==(const CardsExportResult&) const = default;
};

// The whole export. Errors: I/O, "cancelled" (plain message) and the
// store's own. Files written before an error stay.
core::Result<CardsExportResult> export_cards(store::StoreReadSeam& store, const core::CardsExportOptions& options,
                                             const std::filesystem::path& folder, const std::atomic<bool>& cancel);

// --- the page scan ---------------------------------------------------------

struct CardCollector {
  const std::atomic<bool>& cancel;
  store::StoreReadSeam& store;
  std::vector<CardExportItem> items;
  bool cancelled = false;
  // Keeps internal, parsed, 200 and indexable pages; false stops the walk
  // once the cancel flag is seen.
  bool operator()(const core::PageRecord& page);
};

// --- shared routines -------------------------------------------------------

// Status verified, not_checked or accepted.
bool usable(const core::CardProperty& property);
// The value of the first property with the key when that one is usable and
// not empty; "" otherwise.
std::string usable_value(const core::PageCard& card, std::string_view key);

// The file path of a URL relative to its folder ("shop/index.md", "a.md").
// Segments made only of dots are dropped, so a crawled "/%2e%2e/" never
// climbs out of the folder.
std::string url_file_path(std::string_view url, std::string_view extension);
// Decoded, sanitised, trimmed and cut path pieces; empty ones dropped.
std::vector<std::string> path_file_segments(std::string_view path);

// Every name handed out in one run, so that repeats and numbered names
// never meet ("a.md", "a.md", "a-2.md" give a.md, a-2.md, a-2-2.md).
using UniqueNames = std::map<std::string, std::uint64_t>;
std::string unique_path(UniqueNames& names, const std::string& path);

// folder / relative, or an I/O error when the result would leave the folder.
core::Result<std::filesystem::path> join_inside(const std::filesystem::path& folder, std::string_view relative);
// Creates the missing parent folders, then writes the bytes.
core::Status write_file(const std::filesystem::path& path, std::string_view bytes,
                        core::ReplacingFile::Sync sync = core::ReplacingFile::Sync::Now);

// One CSV field: formula-guarded, quoted when it holds '"', ',', LF or CR.
std::string csv_field(std::string_view text);
// The usable sku, mpn or gtin; else 8 hex digits of the URL's FNV-1a hash.
std::string product_id(const core::PageCard& card);
// Lines without their line ends; empty ones dropped.
std::vector<std::string> nonempty_lines(std::string_view text);
// The cards of one llms.txt section, highest link score first (stable).
void order_section_cards(std::vector<const CardExportItem*>& cards);

// --- feeds and notes --------------------------------------------------------

struct FeedPrice {
  std::string amount;
  std::string currency;
};
FeedPrice feed_price(const std::vector<core::CardProperty>& properties, bool include_unverified_price);
// "amount currency", trimmed.
std::string feed_price_text(const core::PageCard& card, bool include_unverified_price);

struct FeedSelection {
  std::vector<const CardExportItem*> items;
  std::uint64_t skipped = 0;
};
FeedSelection feed_cards(const std::vector<CardExportItem>& items, bool include_unverified_price);

struct FeedBuild {
  std::string text;
  std::uint64_t rows = 0;
  std::uint64_t skipped = 0;
};
FeedBuild build_openai_feed(const std::vector<CardExportItem>& items, const core::CardsExportOptions& options);
FeedBuild build_merchant_feed(const std::vector<CardExportItem>& items, bool include_unverified_price);

struct MerchantColumn {
  std::string_view header;
  std::string_view property;  // "" for the three computed columns
};
extern const std::vector<MerchantColumn> kMerchantColumns;
std::vector<std::string> merchant_feed_cells(const std::vector<MerchantColumn>& columns, const core::PageCard& card,
                                             std::string_view price_text);

std::string verification_csv(const std::vector<CardExportItem>& items);
std::string publishing_notes(bool openai_feed, bool merchant_feed);

// A double-quoted value with backslash escapes.
std::string quote_text(std::string_view text);
// The address of a page's Markdown copy.
std::string markdown_twin_url(std::string_view url);

// --- per-page files, llms.txt and suggestions -------------------------------

// The front matter of a page's Markdown copy, from its first "---" line to
// its last; `lang` is the page's language. `today` is "%Y-%m-%d".
std::string front_matter(const core::PageCard& card, const std::optional<std::string>& lang, std::string_view today);
// The Markdown copy of an item; `html` is the page's rendered HTML or, when
// it has none, its body (either may be empty). `today` is "%Y-%m-%d".
std::string markdown_copy(const CardExportItem& item, std::string_view html,
                          const core::CardsExportOptions& options, std::string_view today);
// Product cards missing one of the feed's six keys as a usable fact.
bool needs_jsonld(const core::PageCard& card);
// The schema.org Product object, pretty JSON without a final line feed.
std::string jsonld_product(const core::PageCard& card);

std::string llms_txt(const std::vector<CardExportItem>& items, std::uint64_t section_limit, bool links_to_markdown);

// llms.txt from the cards one at a time, in the order of the list it stands
// for: of each card only its line, link score and section are kept, so the
// export lets go of a card that no other file reads.
class LlmsBuilder {
 public:
  explicit LlmsBuilder(bool links_to_markdown) : links_to_markdown_(links_to_markdown) {}
  // The first card with the path "/" is the home page: its record, when the
  // item holds one, names the site.
  void add(const CardExportItem& item);
  std::string finish(std::uint64_t section_limit) const;
  // The same text in pieces, to a file as it is written; false from `put`
  // stops.
  void finish(std::uint64_t section_limit, const std::function<bool(std::string_view)>& put) const;

 private:
  struct Line {
    std::string_view text;  // in one of the blocks
    std::optional<double> link_score;
  };
  bool links_to_markdown_;
  bool first_ = true;
  bool home_seen_ = false;
  std::string host_, name_, summary_;
  // The lines end to end in blocks: one string grown by doubling held up to
  // twice their bytes.
  core::TextBlocks texts_;
  std::size_t line_bytes_ = 0;
  std::vector<Line> lines_;
  std::vector<std::uint32_t> products_;
  std::map<std::string, std::vector<std::uint32_t>> pages_;
};

core::Result<std::string> content_suggestions_csv(store::StoreReadSeam& store,
                                                  const std::vector<CardExportItem>& items);

}  // namespace brinvalk::exports::cards
