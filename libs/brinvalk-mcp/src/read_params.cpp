/*
 * Derives a prompt's argument list from the JSON schema of its parameter record, and holds the
 * list of published record descriptions. Names, descriptions and required flags are read from the
 * schema alone, so a change to a record reaches the prompt arguments without an edit here. The
 * list of records is kept by hand, so a new record has to be added to it.
 */
#include "brinvalk/mcp/read_params.hpp"

#include <algorithm>

#include "brinvalk/core/json/schema.hpp"
#include "brinvalk/mcp/params.hpp"

namespace brinvalk::mcp {

namespace json = core::json;

std::vector<PromptArgument> prompt_arguments(const json::RecordDesc& record) {
  json::Value root = json::root_schema(record);
  std::vector<PromptArgument> out;
  const json::Value* props = root.find("properties");
  // A schema without a properties object gives an empty list, not an error.
  if (!props || !props->is_object()) return out;
  std::vector<std::string> required;
  // The required names are gathered first so that each property can be looked up below. With no
  // required array every argument comes out optional.
  if (const json::Value* req = root.find("required"); req && req->is_array())
    for (const auto& r : req->as_array())
      if (r.is_string()) required.push_back(r.as_string());
  // Arguments follow the iteration order of the properties object. With properties url and depth
  // and required ["url"], url comes out required and depth optional.
  for (const auto& [name, schema] : props->as_object()) {
    PromptArgument a;
    a.name = name;
    if (const json::Value* d = schema.find("description"); d && d->is_string()) a.description = d->as_string();
    a.required = std::find(required.begin(), required.end(), name) != required.end();
    out.push_back(std::move(a));
  }
  return out;
}

const std::vector<const json::RecordDesc*>& published_records() {
  // Built once, on the first call, and shared by later callers. It holds plain pointers, so the
  // descriptions must outlive every use of the list.
  static const std::vector<const json::RecordDesc*> list = {
      &json::Codec<StartCrawlParams>::desc(),
      &json::Codec<CrawlStatusParams>::desc(),
      &json::Codec<CrawlIdParams>::desc(),
      &json::Codec<ResumeCrawlParams>::desc(),
      &json::Codec<ListCrawlsParams>::desc(),
      &json::Codec<OpenCrawlParams>::desc(),
      &json::Codec<DeleteCrawlParams>::desc(),
      &json::Codec<ImportDataParams>::desc(),
      &json::Codec<ImportLogsParams>::desc(),
      &json::Codec<QueryUrlsParams>::desc(),
      &json::Codec<UrlDetailsParams>::desc(),
      &json::Codec<LinksParams>::desc(),
      &json::Codec<ListIssuesParams>::desc(),
      &json::Codec<IssueUrlsParams>::desc(),
      &json::Codec<AcceptFindingParams>::desc(),
      &json::Codec<UnacceptFindingParams>::desc(),
      &json::Codec<ListFiltersParams>::desc(),
      &json::Codec<ContentGradeParams>::desc(),
      &json::Codec<NgramsParams>::desc(),
      &json::Codec<CompareParams>::desc(),
      &json::Codec<SerpPreviewParams>::desc(),
      &json::Codec<ExportParams>::desc(),
      &json::Codec<BulkExportParams>::desc(),
      &json::Codec<ReportParams>::desc(),
      &json::Codec<SitemapParams>::desc(),
      &json::Codec<MirrorSiteParams>::desc(),
      &json::Codec<MirrorJobParams>::desc(),
      &json::Codec<GetConfigParams>::desc(),
      &json::Codec<SetConfigParams>::desc(),
      &json::Codec<ListCardsParams>::desc(),
      &json::Codec<GetCardParams>::desc(),
      &json::Codec<ProposeCardPropertiesParams>::desc(),
      &json::Codec<ListScenariosParams>::desc(),
      &json::Codec<SearchCardsParams>::desc(),
      &json::Codec<SubmitRecommendationParams>::desc(),
      &json::Codec<ProposeScenariosParams>::desc(),
      &json::Codec<FixFindingsArgs>::desc(),
      &json::Codec<RunArgs>::desc(),
      &json::Codec<CrawlArg>::desc(),
      &json::Codec<AuditArgs>::desc(),
  };
  return list;
}

}  // namespace brinvalk::mcp
