#pragma once
// Reading whole members of a ZIP archive (libzip), and walking XML members
// with expat, for the XLSX, XLSB and ODS readers.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brinvalk/core/sheets/workbook.hpp"
#include "sheets/sheet_cells.hpp"

struct zip;

namespace brinvalk::core::sheets {

// How far a member may inflate: no real sheet comes near, a zip bomb does.
struct InflateLimits {
  std::size_t max_bytes = std::size_t{256} << 20;
  // Past `ratio_from` bytes, the inflated size may be at most `max_ratio`
  // times the compressed one.
  std::size_t max_ratio = 1000;
  std::size_t ratio_from = std::size_t{4} << 20;
};

class ZipArchive {
 public:
  static Outcome<ZipArchive> open(const std::filesystem::path& path);
  ZipArchive(ZipArchive&& other) noexcept : zip_(std::exchange(other.zip_, nullptr)), path_(std::move(other.path_)) {}
  ZipArchive& operator=(ZipArchive&&) = delete;
  ~ZipArchive();

  bool has(const std::string& name) const;
  // The member's bytes, inflated piece by piece; an error naming the file and
  // the member when it is missing, cannot be read, or passes the limits.
  Outcome<std::string> read(const std::string& name, const InflateLimits& limits = {}) const;
  // The same bytes handed to `piece` as they inflate, never held whole; the
  // first error of `piece` ends the read and is returned.
  Outcome<void> read_pieces(const std::string& name, const InflateLimits& limits,
                            const std::function<Outcome<void>(std::string_view)>& piece) const;

 private:
  ZipArchive(struct zip* z, std::filesystem::path path) : zip_(z), path_(std::move(path)) {}
  struct zip* zip_;
  std::filesystem::path path_;
};

// SAX events with the namespace prefix dropped from element and attribute names.
struct XmlAttrs {
  const char** raw = nullptr;
  std::optional<std::string_view> get(std::string_view local_name) const;
  // By the name as written, prefix included ("calcext:value-type").
  std::optional<std::string_view> get_qualified(std::string_view name) const;
};
struct XmlHandlers {
  std::function<void(std::string_view name, const XmlAttrs& attrs)> start;
  std::function<void(std::string_view name)> end;
  std::function<void(std::string_view text)> text;
};
// Parses the document; the error names the line.
Outcome<void> walk_xml(std::string_view doc, const XmlHandlers& handlers);
// Parses a member as it inflates; an XML error is prefixed with the member's
// name, an error of the archive (its limits included) is its own.
Outcome<void> walk_xml_member(const ZipArchive& zip, const std::string& name, const InflateLimits& limits,
                              const XmlHandlers& handlers);

struct Relationship {
  std::string id;
  std::string type;
  std::string target;  // the member name, resolved against the part's folder
};
// The relationships of a part ("" for the package itself); none when the
// part has no relationships member.
Outcome<std::vector<Relationship>> read_relationships(const ZipArchive& zip, const std::string& part);
// The first target whose type ends with the suffix (such as "/officeDocument").
std::optional<std::string> target_of_type(const std::vector<Relationship>& rels, std::string_view type_suffix);
// The worksheet targets by relationship id (the last of an id that repeats).
std::unordered_map<std::string, std::string> worksheet_targets(const std::vector<Relationship>& rels);

// A workbook kept in a ZIP package (XLSX, XLSB): its sheets in order and its
// shared strings. A sheet without a member (a chart sheet, say) has no cells.
struct ZipSheet {
  std::string name;
  std::string member;
};
class ZipWorkbook : public Workbook {
 public:
  // A sheet naming the member of an earlier sheet has no cells of its own:
  // no real workbook shares one, and a file listing one member thousands of
  // times would be read as thousands of copies.
  ZipWorkbook(ZipArchive zip, std::vector<ZipSheet> sheets, std::vector<std::string> strings);
  std::vector<std::string> sheet_names() const final;
  Outcome<std::vector<SheetCell>> read_cells(std::size_t index) final;

 protected:
  // The cells of the sheet's member, sorted.
  virtual Outcome<std::vector<SheetCell>> cells_of(const ZipSheet& sheet, const std::string& data) = 0;
  // The same from the archive; by default its member read whole into cells_of.
  virtual Outcome<std::vector<SheetCell>> cells_of_member(const ZipSheet& sheet, const ZipArchive& zip);
  const std::vector<std::string>& strings() const { return strings_; }
  WorkbookBudget& budget() { return budget_; }

 private:
  WorkbookBudget budget_;
  ZipArchive zip_;
  std::vector<ZipSheet> sheets_;
  std::vector<std::string> strings_;
};

}  // namespace brinvalk::core::sheets
