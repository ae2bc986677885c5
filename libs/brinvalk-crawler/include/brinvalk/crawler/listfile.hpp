#pragma once
// URL-list files of list-mode crawls: plain text, CSV and TSV, spreadsheet
// workbooks (XLSX, XLSM, XLSB, XLS, ODS) and sitemap XML, plain or gzip.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_set.hpp>

#include "brinvalk/core/error.hpp"

namespace brinvalk::crawler::listfile {

// The http(s) URLs a file holds, in order of first appearance, each once.
// The way of reading follows the lower-cased extension alone: xlsx, xlsm,
// xlsb, xls and ods are workbooks (every text cell of every sheet), csv and
// tsv delimited text (every field), xml and gz sitemaps (an index is
// refused), anything else plain text (one candidate per line). A file
// without any URL gives an empty list. Text lines and delimited records are
// read one at a time; a line or field longer than
// core::url_list::kMaxListLineBytes (a record past kMaxListRecordBytes), and
// an entry longer than max_url_length (0: no limit), is skipped, and each
// count is logged as a warning of its own. A quoted CSV field never closed is an error
// naming its line.
core::Result<std::vector<std::string>> read_url_list_file(const std::filesystem::path& path,
                                                          std::size_t max_url_length);

// The list being built from one file.
struct UrlEntries {
  UrlEntries() = default;
  UrlEntries(const UrlEntries&) = delete;  // taken refers to this list
  UrlEntries& operator=(const UrlEntries&) = delete;

  // Which URLs are taken, by their place in urls: a list of a million URLs
  // is not held twice.
  struct TakenHash {
    using is_transparent = void;
    const std::vector<std::string>* urls;
    std::size_t operator()(std::size_t i) const { return (*this)((*urls)[i]); }
    std::size_t operator()(std::string_view url) const { return std::hash<std::string_view>{}(url); }
  };
  struct TakenEqual {
    using is_transparent = void;
    const std::vector<std::string>* urls;
    std::string_view text(std::size_t i) const { return (*urls)[i]; }
    std::string_view text(std::string_view url) const { return url; }
    bool operator()(const auto& a, const auto& b) const { return text(a) == text(b); }
  };

  std::vector<std::string> urls;
  boost::unordered_flat_set<std::size_t, TakenHash, TakenEqual> taken{0, TakenHash{&urls}, TakenEqual{&urls}};
  std::size_t max_url_length = 0;  // 0: no limit
  std::size_t too_long = 0;        // entries skipped for max_url_length
  std::size_t too_big = 0;         // lines and fields skipped for their bound
  std::size_t too_big_records = 0;  // delimited records skipped for theirs
};

// Judges one candidate: trimmed of white space and of surrounding double
// quotes, it is taken when it begins with "http://" or "https://" (ASCII
// case aside), is at most max_url_length bytes long (else counted in
// too_long) and is not taken yet. The kept text is the quote-stripped one,
// so white space inside the quotes stays.
void push_url_entry(UrlEntries& entries, std::string_view candidate);

}  // namespace brinvalk::crawler::listfile
