/*
 * Holds the published JSON schemas and the record readers to the same idea of which arguments are
 * valid. Descriptors from published_records() are rendered with root_schema and compared with
 * golden lines, with the descriptors' own field lists, and with the verdict of a validator run
 * through node. The reader side comes from a table keyed by record name, so a descriptor's name is
 * the link between a schema and the function that reads it. Prompt arguments, derived from the
 * same descriptors, and the forms that admit null are checked on their own.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "brinvalk/core/json/schema.hpp"
#include "brinvalk/mcp/params.hpp"
#include "brinvalk/mcp/read_params.hpp"

namespace json = brinvalk::core::json;
using namespace brinvalk::mcp;

namespace {

using Reader = std::function<bool(const json::Value&)>;

// Erases the record type: the pair couples the descriptor's name with a call that reports just
// whether read_record_value<T> succeeded, so neither the value read nor an error text reaches the
// caller.
template <class T>
std::pair<std::string, Reader> reader() {
  return {json::Codec<T>::desc().name, [](const json::Value& v) { return bool(read_record_value<T>(v)); }};
}

const std::map<std::string, Reader>& readers() {
  // Built once, on first use. The validator test looks records up with at(), which throws
  // std::out_of_range when a published record has no entry here. Two entries of the same name
  // would silently become one.
  static const std::map<std::string, Reader> m = {
      reader<StartCrawlParams>(), reader<CrawlStatusParams>(), reader<CrawlIdParams>(), reader<ResumeCrawlParams>(),
      reader<ListCrawlsParams>(), reader<OpenCrawlParams>(), reader<DeleteCrawlParams>(), reader<ImportDataParams>(),
      reader<ImportLogsParams>(), reader<QueryUrlsParams>(), reader<UrlDetailsParams>(), reader<LinksParams>(),
      reader<ListIssuesParams>(), reader<IssueUrlsParams>(), reader<AcceptFindingParams>(),
      reader<UnacceptFindingParams>(), reader<ListFiltersParams>(), reader<ContentGradeParams>(),
      reader<NgramsParams>(), reader<CompareParams>(), reader<SerpPreviewParams>(), reader<ExportParams>(),
      reader<BulkExportParams>(), reader<ReportParams>(), reader<SitemapParams>(), reader<MirrorSiteParams>(),
      reader<MirrorJobParams>(), reader<GetConfigParams>(), reader<SetConfigParams>(), reader<ListCardsParams>(),
      reader<GetCardParams>(), reader<ProposeCardPropertiesParams>(), reader<ListScenariosParams>(),
      reader<SearchCardsParams>(), reader<SubmitRecommendationParams>(), reader<ProposeScenariosParams>(),
      reader<FixFindingsArgs>(), reader<RunArgs>(), reader<CrawlArg>(), reader<AuditArgs>(),
  };
  return m;
}

std::string compact(const json::Value& v) { return json::to_compact_text(v); }

// Runs the npm JSON Schema validator (ajv, draft 2020-12) on the schemas and cases.
json::Value run_ajv(const json::Value& input) {
  // The process id keeps apart the directories of test processes that run at the same time. Calls
  // within one process share the path, which the remove_all below clears again.
  auto dir = std::filesystem::temp_directory_path() / ("brinvalk-ajv-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  { std::ofstream(dir / "in.json") << compact(input); }
  // The stream above has a block of its own so that the file is flushed and closed before node
  // opens it. Messages on stderr are dropped, so a module node cannot load shows up here as output
  // that does not parse.
  std::string cmd = "node " + std::string(BRINVALK_MCP_NODE_DIR) + "/check_schemas.mjs < " + (dir / "in.json").string() +
                    " 2>/dev/null";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  std::filesystem::remove_all(dir);
  auto v = json::parse(out);
  // This failure does not stop the test. The caller has to check the shape of the returned value,
  // as it does with is_object(), before it follows any find() result.
  EXPECT_TRUE(v) << out;
  return v ? *v : json::Value();
}

// A list of names (tabs, bulk exports, reports), written in place.
const json::Value* names_of(const json::Value& prop) { return prop.find("enum"); }

// A value the schema form accepts, for filling required fields.
json::Value sample(const json::Value& prop) {
  // The list of names goes first because such a property may also be typed as a string, and "x"
  // would not be on its list.
  if (const json::Value* e = names_of(prop)) return e->as_array().front();
  const json::Value* t = prop.find("type");
  // A property without a type, such as a bare $ref, or with a list of types counts as a string
  // here and gets "x".
  std::string type = t && t->is_string() ? t->as_string() : "string";
  if (type == "array") return json::Value::array();
  if (type == "object") return json::Value::object();
  if (type == "boolean") return false;
  return "x";
}

}  // namespace

TEST(Schemas, MatchTheGoldenTexts) {
  std::ifstream in(std::string(BRINVALK_TEST_DATA) + "/golden_schemas.json");
  std::map<std::string, const json::RecordDesc*> by_name;
  for (const auto* d : published_records()) by_name[d->name] = d;
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    auto golden = json::parse(line);
    ASSERT_TRUE(golden) << line;
    // Each golden line is an object whose first entry maps a record name to its schema, as in
    // {"SomeRecord":{...}}. The comparison below is on compact text, so the order of keys counts
    // too.
    const auto& [name, schema] = golden->as_object().front();
    ASSERT_TRUE(by_name.count(name)) << name;
    EXPECT_EQ(compact(json::root_schema(*by_name[name])), compact(schema)) << name;
    ++checked;
  }
  // A golden file that cannot be opened yields no lines, and the loop would then pass without
  // having compared anything.
  EXPECT_GT(checked, 0);
}

TEST(Schemas, ShapesOfEveryRecord) {
  // The count equals the number of entries in readers(). A new record changes this number and
  // needs an entry there as well.
  ASSERT_EQ(published_records().size(), 40u);
  for (const auto* d : published_records()) {
    json::Value root = json::root_schema(*d);
    std::string text = compact(root);
    EXPECT_EQ(root.find("title"), nullptr) << d->name;
    EXPECT_EQ(root.find("type")->as_string(), "object");
    // Every property in field order; required exactly the reader's required keys.
    const auto& props = root.find("properties")->as_object();
    // Fatal on purpose: the loop below indexes both lists with the same i, and a shorter field
    // list would be read past its end.
    ASSERT_EQ(props.size(), d->fields.size()) << d->name;
    json::Value::Array required;
    for (std::size_t i = 0; i < props.size(); ++i) {
      EXPECT_EQ(props[i].first, d->fields[i].key);
      if (d->fields[i].presence == json::Presence::Required) required.emplace_back(d->fields[i].key);
    }
    const json::Value* req = root.find("required");
    // A missing "required" key counts as an empty list, so a record with optional fields alone
    // passes either way. For fields a (required), b (optional), c (required) the list must be
    // ["a","c"], in field order.
    EXPECT_EQ(req ? req->as_array() : json::Value::Array{}, required) << d->name;
    // The quotes and the colon belong to the fragment: "string": matches a key of that name, while
    // the ordinary "type":"string" is followed by a comma or a brace and does not match.
    for (std::string_view in_place : {"Nullable_", "Array_of_", "tab_schema", "\"string\":", "\"nullable\""})
      EXPECT_EQ(text.find(in_place), std::string::npos) << d->name << " " << in_place;
  }
}

TEST(Schemas, PromptArgumentsComeFromTheSchema) {
  auto run = prompt_arguments(json::Codec<RunArgs>::desc());
  ASSERT_EQ(run.size(), 2u);
  EXPECT_EQ(run[0].name, "crawl_id");
  EXPECT_TRUE(run[0].required);
  EXPECT_EQ(run[0].description, "Id of the crawl whose scenarios to run.");
  EXPECT_EQ(run[1].name, "run_label");
  EXPECT_FALSE(run[1].required);
  EXPECT_EQ(run[1].description, "Label of this run, so two runs can be compared. Default: \"agent run\".");
  auto fix = prompt_arguments(json::Codec<FixFindingsArgs>::desc());
  ASSERT_EQ(fix.size(), 3u);
  for (const auto& a : fix) EXPECT_FALSE(a.required);
}

// The schemas validate against the 2020-12 meta-schema, and accept exactly
// the arguments the readers accept. Outside the comparison: the names of
// tabs, bulk exports and reports, which the schema lists (without null, even
// for an optional field) and the tools (not the readers) check; the enumerations' {"word": null} form and the nested
// records' positional form, which the readers take beside what the schema
// offers; and bounds stated only in descriptions (threads 1-64 and the like),
// which no variant below reaches.
TEST(Schemas, ValidatorAgreesWithTheReaders) {
  // cases, reader_verdict and labels grow together, one entry for each call of add, so a single
  // index ties the validator's answer to the reader's verdict and to the label printed on a
  // mismatch.
  json::Value::Object schemas;
  json::Value::Array cases;
  std::vector<bool> reader_verdict;
  std::vector<std::string> labels;
  // The values are picked to tell neighbouring types apart: -1 separates unsigned from signed
  // integers, 2.5 integers from other numbers, and the arrays holding "s", 1 and {} separate the
  // element types.
  const json::Value variants[] = {nullptr, true, 1, -1, 2.5, "s", json::Value::array(), json::Value::Array{"s"},
                                  json::Value::object(), json::Value::Array{1}, json::Value::Array{json::Value::object()}};
  for (const auto* d : published_records()) {
    json::Value root = json::root_schema(*d);
    schemas.emplace_back(d->name, root);
    const auto& reader = readers().at(d->name);
    // The required keys are filled in first, so that a variant's verdict turns on the key under
    // test and not on another key being absent.
    json::Value base = json::Value::object();
    const json::Value* req = root.find("required");
    const auto& props = root.find("properties")->as_object();
    if (req)
      for (const auto& k : req->as_array()) base.set(k.as_string(), sample(*root.find("properties")->find(k.as_string())));
    auto add = [&](const json::Value& args, std::string label) {
      cases.push_back(json::Value::Array{d->name, args});
      reader_verdict.push_back(reader(args));
      labels.push_back(d->name + " " + label);
    };
    add(base, "base");
    // For a record with required keys this is the case where they are missing; for the others it
    // repeats the base case.
    add(json::Value::object(), "{}");
    for (const auto& [key, prop] : props) {
      bool names_list = names_of(prop) != nullptr;
      for (const auto& v : variants) {
        // Name lists take no null in the schema, while their optional fields read null as absent.
        if (names_list && (v.is_string() || v.is_null())) continue;
        // Starts again from base for every variant, so a case never carries a value left over from
        // the one before.
        json::Value args = base;
        args.set(key, v);
        add(args, key + "=" + compact(v));
      }
      if (const json::Value* any = prop.find("anyOf"); any && !names_list) {
        json::Value args = base;
        args.set(key, "no_such_word");
        add(args, key + "=no_such_word");
      }
    }
  }
  json::Value input = json::Value::Object{{"schemas", schemas}, {"cases", cases}};
  json::Value out = run_ajv(input);
  ASSERT_TRUE(out.is_object()) << "node and the npm test peers are needed (scripts/install-deps)";
  // Under "meta" the script reports, by record name, the errors found in the schema itself; null
  // means that there were none.
  for (const auto& [name, errors] : out.find("meta")->as_object()) EXPECT_TRUE(errors.is_null()) << name << compact(errors);
  const auto& valid = out.find("valid")->as_array();
  ASSERT_EQ(valid.size(), reader_verdict.size());
  for (std::size_t i = 0; i < valid.size(); ++i) EXPECT_EQ(valid[i].as_bool(), reader_verdict[i]) << labels[i];
}

TEST(Schemas, NullAdmission) {
  using V = json::Value;
  // Null is admitted in four ways. A single type becomes a list of two, a $ref has no type to
  // extend and is wrapped in anyOf, and a list that already holds null stays as it is. A const
  // must turn into an enum of two, because "const":"a" would go on refusing null whatever the type
  // says.
  EXPECT_EQ(compact(json::nullable_schema(json::uint_schema("uint64"))),
            R"({"type":["integer","null"],"format":"uint64","minimum":0})");
  EXPECT_EQ(compact(json::nullable_schema(V::Object{{"$ref", "#/$defs/KindParam"}})),
            R"({"anyOf":[{"$ref":"#/$defs/KindParam"},{"type":"null"}]})");
  EXPECT_EQ(compact(json::nullable_schema(V::Object{{"type", V::Array{"string", "null"}}})), R"({"type":["string","null"]})");
  EXPECT_EQ(compact(json::nullable_schema(V::Object{{"type", "string"}, {"const", "a"}})),
            R"({"type":["string","null"],"enum":["a",null]})");
}
