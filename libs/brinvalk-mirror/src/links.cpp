#include "brinvalk/mirror/links.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <unordered_set>

#include "brinvalk/core/text.hpp"
#include "brinvalk/core/url_list_file.hpp"
#include "unicode_case.hpp"

namespace brinvalk::mirror::links {

namespace {

bool starts_with_utf16_bom(std::string_view b) {
  return b.size() >= 2 && ((b[0] == '\xFF' && b[1] == '\xFE') || (b[0] == '\xFE' && b[1] == '\xFF'));
}

std::string lossy_utf8(std::string_view bytes) {
  if (core::is_valid_utf8(bytes)) return std::string(bytes);
  return parse::decode_bytes(parse::Encoding::Utf8, bytes);
}

// The document's base: its base href resolved against its URL, else its URL.
core::Url base_url(std::string_view doc, const html::HtmlScan& scan, parse::Encoding encoding, const core::Url& url) {
  if (scan.base_href) {
    auto [s, e] = *scan.base_href;
    std::string text = html::decode_entities(parse::decode_bytes(encoding, doc.substr(s, e - s)));
    if (auto base = core::Url::parse(core::trim_unicode_ws(text), &url)) return std::move(*base);
  }
  return url;
}

std::string escape_for_attribute(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string escape_for_css(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\t': case '\n': case ' ': case '"': case '\'': case '(': case ')': case '\\':
        out += '%';
        out += kHex[static_cast<unsigned char>(c) >> 4];
        out += kHex[c & 15];
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::optional<ConvertedDocument> apply_edits(std::string_view doc, std::vector<TextEdit> edits, std::size_t count) {
  if (edits.empty()) return std::nullopt;
  std::stable_sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  std::string out;
  out.reserve(doc.size());
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < edits.size(); ++i) {
    const auto& e = edits[i];
    if (i > 0 && e.start == edits[i - 1].start && e.end == edits[i - 1].end) continue;
    if (e.start < cursor) continue;  // overlaps an edit already applied
    out.append(doc, cursor, e.start - cursor);
    out += e.text;
    cursor = e.end;
  }
  out.append(doc, cursor, std::string_view::npos);
  return ConvertedDocument{std::move(out), count};
}

}  // namespace

parse::Encoding document_encoding(const std::optional<std::string>& declared, std::string_view bytes, FileKind kind) {
  if (declared)
    if (auto e = parse::encoding_for_label(core::trim_unicode_ws(*declared))) return *e;
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return parse::Encoding::Utf8;
  if (kind == FileKind::Html) {
    auto scan = html::scan_tags(bytes.substr(0, 4096), {});
    if (scan.charset)
      if (auto e = parse::encoding_for_meta_label(core::trim_unicode_ws(*scan.charset))) return *e;
  }
  return core::is_valid_utf8(bytes) ? parse::Encoding::Utf8 : parse::Encoding::Windows1252;
}

CollectedLinks collect_links(std::string_view bytes, FileKind kind, const core::Url& url,
                             const std::optional<std::string>& declared, const html::TagFilter& filter) {
  CollectedLinks out;
  const auto encoding = document_encoding(declared, bytes, kind);
  out.encoding = std::string(parse::encoding_name(encoding));
  if (kind == FileKind::Css) {
    for (auto [s, e] : css::find_css_urls(bytes)) {
      std::string text = lossy_utf8(bytes.substr(s, e - s));
      if (auto resolved = resolve_link(url, text)) out.links.push_back({std::move(*resolved), true, is_path_relative_link(text)});
    }
    return out;
  }
  if (kind != FileKind::Html) return out;
  auto scan = html::scan_tags(bytes, filter);
  const core::Url base = base_url(bytes, scan, encoding, url);
  const auto query_encoder = parse::url_query_encoder(encoding);
  out.links.reserve(scan.links.size());
  for (const auto& span : scan.links) {
    std::string text = html::link_text(bytes, span, encoding);
    if (auto resolved = resolve_link(base, text, &query_encoder))
      out.links.push_back({std::move(*resolved), span.requisite, is_path_relative_link(text)});
  }
  out.nofollow = scan.nofollow;
  return out;
}

std::optional<ConvertedDocument> convert_document(std::string_view bytes, FileKind kind, const core::Url& url,
                                                  std::string_view document_path,
                                                  const std::optional<std::string>& declared,
                                                  const ConversionContext& context, bool absolute_only) {
  std::vector<TextEdit> edits;
  std::size_t count = 0;
  if (kind == FileKind::Css) {
    for (auto [s, e] : css::find_css_urls(bytes)) {
      std::string text = lossy_utf8(bytes.substr(s, e - s));
      if (absolute_only && is_relative_link(text)) continue;
      auto link = paths::relative_link(context.files, context.redirects, text, url, document_path);
      if (!link) continue;
      std::string replacement = escape_for_css(link->text);
      if (replacement != text) {
        edits.push_back({std::move(replacement), s, e});
        ++count;
      }
    }
    return apply_edits(bytes, std::move(edits), count);
  }
  if (kind != FileKind::Html || starts_with_utf16_bom(bytes)) return std::nullopt;
  const auto encoding = document_encoding(declared, bytes, kind);
  auto scan = html::scan_tags(bytes, {});
  const core::Url base = base_url(bytes, scan, encoding, url);
  const auto query_encoder = parse::url_query_encoder(encoding);
  for (const auto& span : scan.links) {
    std::string text = html::link_text(bytes, span, encoding);
    if (absolute_only && is_relative_link(text)) continue;
    auto link = paths::relative_link(context.files, context.redirects, text, base, document_path, &query_encoder);
    if (!link) continue;
    if (link->local) {
      if (span.integrity) edits.push_back({std::string(), span.integrity->first, span.integrity->second});
      if (span.crossorigin) edits.push_back({std::string(), span.crossorigin->first, span.crossorigin->second});
    }
    std::string replacement = span.in_attribute ? escape_for_attribute(link->text) : std::move(link->text);
    if (replacement != lossy_utf8(bytes.substr(span.value_start, span.value_end - span.value_start))) {
      edits.push_back({std::move(replacement), span.value_start, span.value_end});
      ++count;
    }
  }
  if (scan.base_href && scan.base_href->second > scan.base_href->first) {
    edits.push_back({std::string(), scan.base_href->first, scan.base_href->second});
    ++count;
  }
  return apply_edits(bytes, std::move(edits), count);
}

namespace {

std::optional<std::string> read_file(const std::filesystem::path& path) {
  auto bytes = core::url_list::read_file_bytes(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

bool write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), std::streamsize(bytes.size()));
  out.close();
  return !out.fail();
}

// Written whole to the path followed by ".brinvalk-tmp", then renamed into
// place; a failed write leaves neither that file nor a change at the path.
bool replace_whole(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path tmp = path.string() + ".brinvalk-tmp";
  std::error_code ec;
  std::filesystem::remove(tmp, ec);  // a link left there is not written through
  bool written = write_file(tmp, bytes);
  if (written) {
    std::filesystem::rename(tmp, path, ec);
    written = !ec;
  }
  if (!written) std::filesystem::remove(tmp, ec);
  return written;
}

}  // namespace

std::unordered_set<std::string> lowered_paths(const paths::FileMap& files) {
  std::unordered_set<std::string> lowered;
  lowered.reserve(files.size());
  for (const auto& [key, path] : files) lowered.insert(detail::unicode_lower(path));
  return lowered;
}

namespace {

std::optional<std::filesystem::path> backup_file(const FileEntry& entry, const std::filesystem::path& folder,
                                                 const std::unordered_set<std::string>& lowered) {
  // A site may serve a file under a backup's name (page.html.orig): that file
  // is part of the mirror, so it is neither overwritten by nor read as a backup.
  if (lowered.count(detail::unicode_lower(entry.path + ".orig")) > 0) return std::nullopt;
  return paths::join_local_path(folder, entry.path + ".orig");
}

}  // namespace

void drop_backup(const FileEntry& entry, const std::filesystem::path& folder,
                 const std::unordered_set<std::string>& lowered) {
  std::error_code ec;
  if (auto path = backup_file(entry, folder, lowered)) std::filesystem::remove(*path, ec);
}

std::optional<std::pair<FileEntry, std::size_t>> convert_file(const FileEntry& entry,
                                                               const std::filesystem::path& folder, bool backup,
                                                               const ConversionContext& context,
                                                               const std::unordered_set<std::string>& lowered) {
  auto file = paths::join_local_path(folder, entry.path);
  if (!file) return std::nullopt;
  const auto backup_path = backup_file(entry, folder, lowered);
  std::error_code ec;
  // Every download of a document removes its old backup, so a backup beside
  // a document recorded as unconverted was written by a conversion pass that
  // ended (killed) before the state was saved: the document already holds
  // converted text, and the backup the bytes as served.
  // Links are not followed: a link under a backup's name may lead out of the
  // output folder, so it is neither read nor written through.
  const auto backup_status =
      backup_path ? std::filesystem::symlink_status(*backup_path, ec) : std::filesystem::file_status{};
  const bool from_backup = backup_path && std::filesystem::is_regular_file(backup_status);
  // Converted before, with no bytes as served to start from: its links to
  // local copies are relative paths already, while one made absolute, its
  // target not mirrored then, may name a file the mirror holds now.
  const bool absolute_only = entry.converted && !from_backup;
  auto source = read_file(from_backup ? *backup_path : *file);
  if (!source) return std::nullopt;
  auto url = core::Url::parse(entry.url);
  if (!url) return std::nullopt;
  auto mtime = std::filesystem::last_write_time(*file, ec);
  const bool have_mtime = !ec;
  auto converted = convert_document(*source, entry.kind, *url, entry.path, entry.charset, context, absolute_only);
  if (!converted) {
    // The bytes as served need no change now, so they are the document: a
    // file still holding an earlier pass's text (say, the site's URL of a
    // page mirrored only since) gets them back.
    if (!from_backup) return std::nullopt;
    auto current = read_file(*file);
    if (current && *current == *source) return std::nullopt;
    converted = ConvertedDocument{*source, 0};
  }
  // Converted text is no backup.
  if (!absolute_only && !from_backup && backup_path && !std::filesystem::exists(backup_status)) {
    // Without `backup` the original stays reachable under the backup's name
    // only until the caller has recorded the conversion (drop_backup): a pass
    // killed before that converts from it next time, not from converted text.
    bool kept = false;
    if (!backup) {
      std::filesystem::create_hard_link(*file, *backup_path, ec);
      kept = !ec;
    }
    // The backup is the next pass's source: one cut short (a full disk, a
    // kill) would become the document's text, so it appears only whole.
    if (!kept) (void)replace_whole(*backup_path, *source);
  }
  if (!replace_whole(*file, converted->bytes)) {
    if (!backup && !from_backup && !absolute_only && backup_path) std::filesystem::remove(*backup_path, ec);
    return std::nullopt;
  }
  if (have_mtime) std::filesystem::last_write_time(*file, mtime, ec);
  FileEntry done = entry;
  done.converted = true;
  done.size = converted->bytes.size();
  return std::pair{std::move(done), converted->rewritten};
}

std::vector<std::pair<FileEntry, std::size_t>> convert_files(const std::vector<FileEntry>& entries,
                                                              const std::filesystem::path& folder, bool backup,
                                                              const ConversionContext& context) {
  std::vector<std::pair<FileEntry, std::size_t>> out;
  const auto lowered = lowered_paths(context.files);
  for (const auto& entry : entries) {
    if (auto done = convert_file(entry, folder, backup, context, lowered)) out.push_back(std::move(*done));
  }
  return out;
}

}  // namespace brinvalk::mirror::links
