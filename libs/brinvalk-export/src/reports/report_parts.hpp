/*
 * Declares the functions that build report sections from a store reader. Most return `Sections`,
 * which holds either the finished sections or the error that stopped the read.
 */
#pragma once
// The report families behind build_report.
#include <vector>

#include "brinvalk/export/reports.hpp"

namespace brinvalk::exports::reports {

using Sections = core::Result<std::vector<ReportSection>>;

Sections crawl_summary(store::StoreReadSeam& reader);
Sections chain_report(store::StoreReadSeam& reader, ReportKind kind);
Sections canonicals_to_non_indexable(store::StoreReadSeam& reader);
Sections hreflang_report(store::StoreReadSeam& reader, ReportKind kind, SharedCollections* shared);
// Returns the sections directly and not as a Result, so this signature has no error for a caller
// to check.
std::vector<ReportSection> streaming_report(store::StoreReadSeam& reader, ReportKind kind,
                                            const core::Thresholds& thresholds);
Sections structured_data(store::StoreReadSeam& reader);
Sections header_inventory(store::StoreReadSeam& reader);
Sections cookie_inventory(store::StoreReadSeam& reader);

}  // namespace brinvalk::exports::reports
