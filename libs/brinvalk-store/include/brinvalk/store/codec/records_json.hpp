/*
 * Binds the crawl's enums to their JSON words and its record structs to the JSON reader and
 * writer, so that encoding and decoding share one declaration per type. The enums come first, then
 * the small records, with the fetch result and page data ahead of the page record that holds them.
 * The macros stand outside any namespace and take fully qualified type names.
 */
#pragma once
// JSON forms of the records a crawl file keeps. Each record is declared once
// here; its reader, array-form reader and writer come from its descriptor.
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/records/crawl_meta.hpp"
#include "brinvalk/core/records/page_record.hpp"
#include "brinvalk/store/read/page_row.hpp"

// The list names no enumerators, so a word is tied to its value by place: "html" is the first,
// "js" the second, "unknown" the ninth. A new value needs its word at the same place here. Crawl
// files keep these words, so a renamed one no longer matches records already stored.
BRINVALK_JSON_ENUM(brinvalk::core::ResourceType, "ResourceType", "html", "js", "css", "image", "pdf",
                   "media", "font", "other", "unknown")
BRINVALK_JSON_ENUM(brinvalk::core::Indexability, "Indexability", "indexable", "non_indexable")
BRINVALK_JSON_ENUM(brinvalk::core::FetchErrorKind, "FetchErrorKind", "dns", "connection_refused", "timeout",
                   "tls", "too_large", "blocked_by_robots", "other")
BRINVALK_JSON_ENUM(brinvalk::core::LinkKind, "LinkKind", "hyperlink", "image", "css", "js", "media",
                   "canonical", "next", "prev", "hreflang", "amp", "meta_refresh", "iframe", "mobile_alt",
                   "sitemap", "redirect")
BRINVALK_JSON_ENUM(brinvalk::core::LinkPosition, "LinkPosition", "nav", "header", "content", "aside", "footer",
                   "unknown")
BRINVALK_JSON_ENUM(brinvalk::core::LinkPathType, "LinkPathType", "absolute", "root_relative",
                   "protocol_relative", "path_relative")
BRINVALK_JSON_ENUM(brinvalk::core::HreflangSource, "HreflangSource", "html", "header", "sitemap")

BRINVALK_JSON_RECORD(brinvalk::core::PerfMetrics)
BRINVALK_JSON_RECORD(brinvalk::core::AxeViolation)
BRINVALK_JSON_RECORD(brinvalk::core::RedirectHop)
BRINVALK_JSON_RECORD(brinvalk::core::FetchResult)
BRINVALK_JSON_RECORD(brinvalk::core::Link)
BRINVALK_JSON_RECORD(brinvalk::core::ImageRef)
BRINVALK_JSON_RECORD(brinvalk::core::HreflangRef)
BRINVALK_JSON_RECORD(brinvalk::core::FormInfo)
BRINVALK_JSON_RECORD(brinvalk::core::Directives)
BRINVALK_JSON_RECORD(brinvalk::core::StructuredData)
BRINVALK_JSON_RECORD(brinvalk::core::PageData)
BRINVALK_JSON_RECORD(brinvalk::core::PageRecord)
BRINVALK_JSON_RECORD(brinvalk::core::HealthRecord)
BRINVALK_JSON_RECORD(brinvalk::core::SiteFacts)
BRINVALK_JSON_RECORD(brinvalk::core::ImportPriority)
BRINVALK_JSON_RECORD(brinvalk::core::Reason)
BRINVALK_JSON_RECORD(brinvalk::core::Recommendation)
BRINVALK_JSON_RECORD(brinvalk::store::PageRow)
