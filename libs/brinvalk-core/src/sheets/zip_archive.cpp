/*
 * Gives the workbook readers their way into a ZIP package: libzip inflates members, expat parses
 * their XML, and relationships are resolved to member names. Inflating goes through read_pieces,
 * which applies the size and ratio limits; read gathers its pieces into a string, and
 * walk_xml_member passes them to the parser as they come. Expat's events reach the caller's
 * handlers through a Walk. ZipWorkbook holds the open archive, sheet list and shared strings, and
 * its read_cells starts the budget before the virtual cells_of_member and cells_of do the format's
 * work.
 */
#include "sheets/zip_archive.hpp"

#include <cstdint>
#include <unordered_set>

#include <expat.h>
#include <zip.h>

namespace brinvalk::core::sheets {

namespace {

// "r:id" gives "id", so handlers need not know which prefix a document chose. The result is a view
// into expat's own string and ends with the callback.
std::string_view local_name(const char* name) {
  std::string_view n(name);
  auto colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// The user data of the expat callbacks. It points to the caller's handlers without owning them,
// and counts an event whether or not a handler is set for it.
struct Walk {
  const XmlHandlers* handlers;
  std::uint64_t events = 0;  // how far the parse got, for a token that never ends
};

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attrs) {
  auto* w = static_cast<Walk*>(data);
  ++w->events;
  if (w->handlers->start) w->handlers->start(local_name(name), XmlAttrs{attrs});
}
void XMLCALL on_end(void* data, const XML_Char* name) {
  auto* w = static_cast<Walk*>(data);
  ++w->events;
  if (w->handlers->end) w->handlers->end(local_name(name));
}
// The text has no closing zero, so its length must go along. One stretch of text may come in
// several calls.
void XMLCALL on_text(void* data, const XML_Char* s, int len) {
  auto* w = static_cast<Walk*>(data);
  ++w->events;
  if (w->handlers->text) w->handlers->text(std::string_view(s, static_cast<std::size_t>(len)));
}
// Comments and instructions reach no handler but do count as progress. Otherwise a long row of
// short comments would look like one token without an end.
void XMLCALL on_other(void* data, const XML_Char*) { ++static_cast<Walk*>(data)->events; }
void XMLCALL on_instruction(void* data, const XML_Char*, const XML_Char*) { ++static_cast<Walk*>(data)->events; }

// "a/b/../c" -> "a/c"
std::string normalise_member(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  // Runs up to and including path.size(), so the part after the last slash is handled by the same
  // code; an empty one, as in "a/", is dropped.
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view seg = path.substr(i, slash - i);
    if (seg == "..") {
      // At the top there is nothing to take away, so "../../x" becomes "x" and the result cannot
      // climb above the package root.
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    i = slash + 1;
  }
  std::string out;
  for (auto seg : parts) {
    if (!out.empty()) out.push_back('/');
    out.append(seg);
  }
  return out;
}

}  // namespace

// Expat hands over names and values in turn, closed by a null name, hence the steps of two.
// Prefixes are ignored and the first match wins, so where "id" and "r:id" may stand together,
// get_qualified is the one that tells them apart.
std::optional<std::string_view> XmlAttrs::get(std::string_view name) const {
  for (const char** a = raw; a && a[0]; a += 2)
    if (local_name(a[0]) == name) return std::string_view(a[1]);
  return std::nullopt;
}

std::optional<std::string_view> XmlAttrs::get_qualified(std::string_view name) const {
  for (const char** a = raw; a && a[0]; a += 2)
    if (std::string_view(a[0]) == name) return std::string_view(a[1]);
  return std::nullopt;
}

// libzip gives only a code when opening fails, as there is no archive to ask; the message is made
// through a temporary error object, copied out before that is released. On success the ZipArchive
// takes over the handle.
Outcome<ZipArchive> ZipArchive::open(const std::filesystem::path& path) {
  int err = 0;
  struct zip* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!z) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    std::string msg = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return tl::unexpected(msg);
  }
  return ZipArchive(z, path);
}

ZipArchive::~ZipArchive() {
  // Discarding closes the archive without writing anything back to the file.
  if (zip_) zip_discard(zip_);
}

bool ZipArchive::has(const std::string& name) const { return zip_name_locate(zip_, name.c_str(), 0) >= 0; }

// On failure the bytes gathered so far are dropped, so a caller gets the whole member or an error.
Outcome<std::string> ZipArchive::read(const std::string& name, const InflateLimits& limits) const {
  std::string out;
  auto read = read_pieces(name, limits, [&](std::string_view piece) -> Outcome<void> {
    out.append(piece);
    return {};
  });
  if (!read) return tl::unexpected(std::move(read.error()));
  return out;
}

// Hands the member over in pieces of at most 64 KiB. Each is a view into a local buffer that the
// next read overwrites, so `piece` must copy what it wants to keep. Every way out after zip_fopen
// has to close the file.
Outcome<void> ZipArchive::read_pieces(const std::string& name, const InflateLimits& limits,
                                      const std::function<Outcome<void>(std::string_view)>& piece) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(zip_, name.c_str(), 0, &st) != 0) return tl::unexpected("missing " + name);
  const std::string where = path_.string() + ": member " + name;
  const auto too_big = [&] {
    return tl::unexpected(where + " inflates to more than " + std::to_string(limits.max_bytes >> 20) + " MiB");
  };
  // A declared size over the limit is refused before anything is inflated. It is only a claim, so
  // the loop below counts the real bytes as well.
  if ((st.valid & ZIP_STAT_SIZE) && st.size > limits.max_bytes) return too_big();
  // The stored compressed size; unknown counts as none, so the ratio check
  // still holds past its start.
  const zip_uint64_t packed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
  zip_file_t* f = zip_fopen(zip_, name.c_str(), 0);
  if (!f) return tl::unexpected(name + ": " + zip_strerror(zip_));
  std::size_t inflated = 0;
  char buf[65536];
  for (;;) {
    zip_int64_t n = zip_fread(f, buf, sizeof buf);
    if (n < 0) {
      std::string msg = name + ": " + zip_file_strerror(f);
      zip_fclose(f);
      return tl::unexpected(msg);
    }
    if (n == 0) break;
    // Checked before the piece is handed on, so the receiver does not see bytes beyond the limit.
    if (inflated + static_cast<std::size_t>(n) > limits.max_bytes) {
      zip_fclose(f);
      return too_big();
    }
    inflated += static_cast<std::size_t>(n);
    // Divides instead of multiplying, so no product can overflow. If the ratio were 100 and the
    // packed size 1,000 bytes, 100,099 would pass (1,000) and 100,100 would not (1,001). Members
    // up to ratio_from are spared, since short repetitive XML packs very tightly.
    if (inflated > limits.ratio_from && inflated / limits.max_ratio > packed) {
      zip_fclose(f);
      return tl::unexpected(where + " inflates to more than " + std::to_string(limits.max_ratio) +
                            " times its compressed size");
    }
    // The receiver can stop the reading; its error goes back unchanged.
    if (auto taken = piece(std::string_view(buf, static_cast<std::size_t>(n))); !taken) {
      zip_fclose(f);
      return taken;
    }
  }
  zip_fclose(f);
  return {};
}

namespace {

// A parser that hands its events to `w`; null when out of memory.
XML_Parser new_parser(Walk& w) {
  XML_Parser p = XML_ParserCreate(nullptr);
  if (!p) return nullptr;
  // Expat keeps this address, so the Walk must stay in place until the parser is freed.
  XML_SetUserData(p, &w);
  XML_SetElementHandler(p, on_start, on_end);
  XML_SetCharacterDataHandler(p, on_text);
  XML_SetCommentHandler(p, on_other);
  XML_SetProcessingInstructionHandler(p, on_instruction);
  return p;
}

}  // namespace

// Parses a document already in memory. Handlers have run for everything ahead of an error, so a
// caller must throw away what they gathered when this fails. The message gives a line but no
// member name.
Outcome<void> walk_xml(std::string_view doc, const XmlHandlers& handlers) {
  Walk w{&handlers};
  XML_Parser p = new_parser(w);
  if (!p) return tl::unexpected(std::string("out of memory"));
  Outcome<void> result;
  // Fed in pieces: expat takes an int length.
  constexpr std::size_t kPiece = 1 << 24;
  std::size_t off = 0;
  // The body runs at least once, so an empty document still reaches expat and is reported as an
  // error. One of 40 MiB goes in as 16, 16 and 8, the last marked final.
  do {
    std::size_t n = std::min(kPiece, doc.size() - off);
    bool last = off + n == doc.size();
    if (XML_Parse(p, doc.data() + off, static_cast<int>(n), last) == XML_STATUS_ERROR) {
      result = tl::unexpected(std::string(XML_ErrorString(XML_GetErrorCode(p))) + " at line " +
                              std::to_string(XML_GetCurrentLineNumber(p)));
      break;
    }
    off += n;
  } while (off < doc.size());
  XML_ParserFree(p);
  return result;
}

Outcome<void> walk_xml_member(const ZipArchive& zip, const std::string& name, const InflateLimits& limits,
                              const XmlHandlers& handlers) {
  Walk w{&handlers};
  XML_Parser p = new_parser(w);
  if (!p) return tl::unexpected(std::string("out of memory"));
  // Keeps the parser's errors apart from those of read_pieces: these still need the member name at
  // the end, while the others carry it already.
  std::optional<std::string> xml_error;
  // Expat scans a token that spans pieces again with each piece: the pieces
  // are large, and a token (a tag, a comment) past kLongestToken is refused,
  // or one hostile comment would take hours.
  constexpr std::size_t kPiece = std::size_t{4} << 20;
  constexpr std::size_t kLongestToken = std::size_t{64} << 20;
  std::string pending;
  std::size_t since_event = 0;
  const auto parse = [&](bool last) -> Outcome<void> {
    const std::uint64_t before = w.events;
    if (XML_Parse(p, pending.data(), static_cast<int>(pending.size()), last) == XML_STATUS_ERROR) {
      xml_error = std::string(XML_ErrorString(XML_GetErrorCode(p))) + " at line " +
                  std::to_string(XML_GetCurrentLineNumber(p));
      return tl::unexpected(*xml_error);
    }
    // Adds up the bytes since the last event; a single event sets it back to 0. With pieces of 4
    // MiB, sixteen without an event make 64 and still pass, and the seventeenth makes 68 and is
    // refused. It has to come before the clear, which would make the size 0.
    since_event = w.events == before ? since_event + pending.size() : 0;
    pending.clear();
    if (since_event > kLongestToken) {
      xml_error = "a tag or comment longer than " + std::to_string(kLongestToken >> 20) + " MiB at line " +
                  std::to_string(XML_GetCurrentLineNumber(p));
      return tl::unexpected(*xml_error);
    }
    return {};
  };
  auto result = zip.read_pieces(name, limits, [&](std::string_view piece) -> Outcome<void> {
    pending.append(piece);
    // Inflated pieces are small, so they pile up here until there is enough for one call to expat.
    if (pending.size() < kPiece) return {};
    return parse(false);
  });
  // Needed even when nothing is pending: only the final call lets expat notice an element left
  // open. After a failure it is left out, so the first error stands.
  if (result) result = parse(true);
  XML_ParserFree(p);
  if (xml_error) return tl::unexpected(name + ": " + *xml_error);
  return result;
}

// Finds the relationships of a part, or of the package when `part` is empty. For "xl/workbook.bin"
// the folder is "xl/" and the member "xl/_rels/workbook.bin.rels".
Outcome<std::vector<Relationship>> read_relationships(const ZipArchive& zip, const std::string& part) {
  std::string folder;
  std::string rels_name;
  if (part.empty()) {
    rels_name = "_rels/.rels";
  } else {
    auto slash = part.rfind('/');
    folder = slash == std::string::npos ? "" : part.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
    rels_name = folder + "_rels/" + file + ".rels";
  }
  std::vector<Relationship> out;
  // Having no relationships is not an error; the workbook openers then fall back on the usual part
  // names.
  if (!zip.has(rels_name)) return out;
  auto doc = zip.read(rels_name);
  if (!doc) return tl::unexpected(doc.error());
  XmlHandlers h;
  h.start = [&](std::string_view name, const XmlAttrs& a) {
    if (name != "Relationship") return;
    Relationship r;
    r.id = std::string(a.get("Id").value_or(""));
    r.type = std::string(a.get("Type").value_or(""));
    std::string_view target = a.get("Target").value_or("");
    // A leading slash counts from the package root, anything else from the folder of the part.
    // From "xl/", "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml", and
    // "/xl/worksheets/sheet1.xml" gives the same.
    r.target = target.starts_with('/') ? normalise_member(target.substr(1))
                                       : normalise_member(folder + std::string(target));
    out.push_back(std::move(r));
  };
  auto walked = walk_xml(*doc, h);
  if (!walked) return tl::unexpected(rels_name + ": " + walked.error());
  return out;
}

// Types are compared by their ending, since the strict and transitional forms of OOXML differ in
// what stands before it. If an id occurs twice, the later one wins.
std::unordered_map<std::string, std::string> worksheet_targets(const std::vector<Relationship>& rels) {
  std::unordered_map<std::string, std::string> out;
  for (const auto& r : rels)
    if (std::string_view(r.type).ends_with("/worksheet")) out[r.id] = r.target;
  return out;
}

// The first match in file order wins. Callers pass the suffix with its slash, so that only a whole
// last segment matches.
std::optional<std::string> target_of_type(const std::vector<Relationship>& rels, std::string_view type_suffix) {
  for (const auto& r : rels)
    if (std::string_view(r.type).ends_with(type_suffix)) return r.target;
  return std::nullopt;
}

}  // namespace brinvalk::core::sheets

namespace brinvalk::core::sheets {

ZipWorkbook::ZipWorkbook(ZipArchive zip, std::vector<ZipSheet> sheets, std::vector<std::string> strings)
    : zip_(std::move(zip)), sheets_(std::move(sheets)), strings_(std::move(strings)) {
  // When two sheets name the same member, the first keeps it and the later ones are emptied. They
  // stay listed but give no cells, so one member is not read again under many names.
  std::unordered_set<std::string> seen;
  for (auto& s : sheets_)
    if (!s.member.empty() && !seen.insert(s.member).second) s.member.clear();
}

// Lists sheets without a member too, so a position here is the index that read_cells takes.
std::vector<std::string> ZipWorkbook::sheet_names() const {
  std::vector<std::string> out;
  for (const auto& s : sheets_) out.push_back(s.name);
  return out;
}

Outcome<std::vector<SheetCell>> ZipWorkbook::read_cells(std::size_t index) {
  // at() throws on an index past the end; this is not turned into an Outcome error.
  const ZipSheet& sheet = sheets_.at(index);
  if (sheet.member.empty()) return std::vector<SheetCell>{};
  // Has to come before the cells are read, as the readers charge each value to this budget.
  budget_.begin_sheet(sheet.member);
  return cells_of_member(sheet, zip_);
}

// The plain way, for formats that need the whole member in memory. A format that can parse while
// inflating overrides this one, as XlsxWorkbook does.
Outcome<std::vector<SheetCell>> ZipWorkbook::cells_of_member(const ZipSheet& sheet, const ZipArchive& zip) {
  auto data = zip.read(sheet.member);
  if (!data) return tl::unexpected(data.error());
  return cells_of(sheet, *data);
}

}  // namespace brinvalk::core::sheets
