#pragma once
// URL-list files of list-mode crawls: plain text, CSV and TSV, spreadsheet
// workbooks (XLSX, XLSM, XLSB, XLS, ODS) and sitemap XML, plain or gzip.
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "brinvalk/core/error.hpp"

namespace brinvalk::crawler::listfile {

// The http(s) URLs a file holds, in order of first appearance, each once.
// The way of reading follows the lower-cased extension alone: xlsx, xlsm,
// xlsb, xls and ods are workbooks (every text cell of every sheet), csv and
// tsv delimited text (every field), xml and gz sitemaps (an index is
// refused), anything else plain text (one candidate per line). A file
// without any URL gives an empty list.
core::Result<std::vector<std::string>> read_url_list_file(const std::filesystem::path& path);

// Judges one candidate: trimmed of white space and of surrounding double
// quotes, it is taken when it begins with "http://" or "https://" (ASCII
// case aside) and `taken` does not hold it yet. The kept text is the
// quote-stripped one, so white space inside the quotes stays.
void push_url_entry(std::vector<std::string>& list, std::unordered_set<std::string>& taken, std::string_view candidate);

}  // namespace brinvalk::crawler::listfile
