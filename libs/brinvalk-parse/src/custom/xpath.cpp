#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/SAX2.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include <mutex>

#include "brinvalk/core/c_locale.hpp"
#include "brinvalk/parse/custom.hpp"
#include "brinvalk/parse/text.hpp"
#include "util.hpp"

namespace brinvalk::parse {

namespace {

xmlParserInputPtr no_entities(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

void init_libxml() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(no_entities);
  });
}

// The parser stops at this nesting depth and drops the rest of the page.
// Above the page parser's own bound of 3000 nested containers, yet low enough
// that a page of inline elements nested a hundred thousand deep cannot make
// every element's text a walk of the whole page. XML_PARSE_HUGE, needed for
// a text node above 10 MB, lifts the parser's own depth bound with it.
constexpr int kMaxXPathDepth = 4096;

void start_element_bounded(void* c, const xmlChar* name, const xmlChar** attrs) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(c);
  if (ctxt->nodeNr > kMaxXPathDepth) {
    xmlStopParser(ctxt);
    return;
  }
  xmlSAX2StartElement(c, name, attrs);
}

// The last error libxml2 reported on this thread.
thread_local std::string last_error;
void capture_error(void*, xmlErrorPtr e) {
  if (e && e->message) last_error = std::string(core::trim_unicode_ws(e->message));
}
// Some XPath failures (an unknown function) are also printed through the
// generic handler, which would write them to stderr.
void drop_generic_error(void*, const char*, ...) {}

// Nodes visited and steps run by one evaluation before it is given up: far
// above what a real expression needs on a 16 MiB page, well below what one
// that is quadratic in the page's elements would take there.
constexpr unsigned long kMaxXPathOps = 50'000'000;

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct ParserFree {
  void operator()(htmlParserCtxt* c) const { htmlFreeParserCtxt(c); }
};
struct CtxFree {
  void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); }
};
struct CompFree {
  void operator()(xmlXPathCompExpr* c) const { xmlXPathFreeCompExpr(c); }
};
struct ObjFree {
  void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); }
};

// libxml2's messages of this thread go to `last_error` while it lives.
struct CapturedErrors {
  CapturedErrors() {
    last_error.clear();
    xmlSetStructuredErrorFunc(nullptr, capture_error);
    xmlSetGenericErrorFunc(nullptr, drop_generic_error);
  }
  ~CapturedErrors() {
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    xmlSetGenericErrorFunc(nullptr, nullptr);
  }
  CapturedErrors(const CapturedErrors&) = delete;
  CapturedErrors& operator=(const CapturedErrors&) = delete;
};

tl::expected<std::unique_ptr<xmlXPathCompExpr, CompFree>, std::string> compile(xmlXPathContext* ctx,
                                                                              std::string_view expr) {
  std::string expr_z(expr);
  last_error.clear();
  std::unique_ptr<xmlXPathCompExpr, CompFree> comp(xmlXPathCtxtCompile(ctx, BAD_CAST expr_z.c_str()));
  if (!comp)
    return tl::unexpected("Error parsing expression: " + (last_error.empty() ? std::string("invalid expression") : last_error));
  return comp;
}

std::string_view xs(const xmlChar* s) { return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view(); }

bool is_block(const xmlNode* n) {
  return n->type == XML_ELEMENT_NODE && html::is_block(html::tag_named(xs(n->name)));
}
bool ends_line(const xmlNode* n) { return is_block(n) && xs(n->name) != "br"; }

// The element's text as the CSS extractor reads it from the page's own tree:
// text nodes in document order, a line feed where a descendant block element
// starts or ends; cut where the budget runs out.
std::string descendant_text(xmlNode* root, WalkBudget& budget) {
  std::string out;
  for (xmlNode* n = root->children; n;) {
    if (!budget.visit()) break;
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      out += xs(n->content);
      if (out.size() >= budget.bytes) {
        budget.spent = true;
        out.resize(utf8_floor(out, budget.bytes));
        break;
      }
    } else if (n->type == XML_ELEMENT_NODE) {
      if (is_block(n)) out += '\n';
      if (n->children) {
        n = n->children;
        continue;
      }
      if (ends_line(n)) out += '\n';
    }
    while (!n->next) {
      n = n->parent;
      if (!n || n == root) return out;
      if (ends_line(n)) out += '\n';
    }
    n = n->next;
  }
  return out;
}

// A template's content is not in the page's document (a browser's template
// element has no children), as the CSS extractors and the page parser see it.
void drop_template_content(xmlNode* root) {
  for (xmlNode* n = root; n;) {
    if (n->type == XML_ELEMENT_NODE && xs(n->name) == "template") {
      while (xmlNode* c = n->children) {
        xmlUnlinkNode(c);
        xmlFreeNode(c);
      }
    } else if (n->children) {
      n = n->children;
      continue;
    }
    while (n && !n->next) {
      n = n->parent;
      if (n == root) return;
    }
    if (n) n = n->next;
  }
}

void node_value(xmlNode* n, const std::optional<std::string>& attribute, std::vector<std::string>& out,
                WalkBudget& budget) {
  switch (n->type) {
    case XML_ELEMENT_NODE:
      if (attribute && !attribute->empty()) {
        for (xmlAttr* a = n->properties; a; a = a->next) {
          if (xs(a->name) == *attribute) {
            xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
            out.emplace_back(core::trim_unicode_ws(xs(v)));
            xmlFree(v);
            return;
          }
        }
        return;  // no such attribute: nothing
      }
      out.push_back(collapse_whitespace(descendant_text(n, budget)));
      budget.bytes -= std::min<std::uint64_t>(budget.bytes, out.back().size());
      return;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE: out.push_back(collapse_whitespace(xs(n->content))); return;
    case XML_ATTRIBUTE_NODE: {
      xmlChar* v = xmlNodeGetContent(n);
      out.emplace_back(core::trim_unicode_ws(xs(v)));
      xmlFree(v);
      return;
    }
    default: return;
  }
}

tl::expected<std::vector<std::string>, std::string> run_xpath(std::string_view source, std::string_view expr,
                                                              const std::optional<std::string>& attribute) {
  init_libxml();
  // libxml2 writes numbers with snprintf (count(), sum(), string(), concat()):
  // under a decimal-comma locale 1 div 2 would read "0,5".
  core::CLocaleScope c_locale;
  CapturedErrors errors;

  // A page of up to 16 MiB is read whole: a script or text above 10 MB would
  // otherwise end it there.
  int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | XML_PARSE_HUGE;
  std::unique_ptr<xmlDoc, DocFree> doc;
  if (!source.empty()) {  // an empty page has no document
    std::unique_ptr<htmlParserCtxt, ParserFree> parser(htmlNewParserCtxt());
    if (!parser || !parser->sax) throw std::bad_alloc();
    parser->sax->startElement = start_element_bounded;
    doc.reset(htmlCtxtReadMemory(parser.get(), source.data(), int(std::min<std::size_t>(source.size(), INT32_MAX)),
                                 nullptr, "UTF-8", options));
  }
  if (!doc) return tl::unexpected("parse error: " + (last_error.empty() ? std::string("document is empty") : last_error));
  drop_template_content(xmlDocGetRootElement(doc.get()));

  std::unique_ptr<xmlXPathContext, CtxFree> ctx(xmlXPathNewContext(doc.get()));
  if (!ctx) throw std::bad_alloc();
  ctx->opLimit = kMaxXPathOps;
  auto comp = compile(ctx.get(), expr);
  if (!comp) return tl::unexpected(std::move(comp.error()));
  last_error.clear();
  std::unique_ptr<xmlXPathObject, ObjFree> result(xmlXPathCompiledEval(comp->get(), ctx.get()));
  if (!result) return tl::unexpected("Error applying expression " + std::string(expr) + ": " + last_error);

  std::vector<std::string> out;
  // The elements selected may nest ("//div" on divs in divs), each taking the
  // text of those inside it.
  WalkBudget budget;
  switch (result->type) {
    case XPATH_NODESET:
      if (result->nodesetval)
        for (int i = 0; i < result->nodesetval->nodeNr; ++i)
          node_value(result->nodesetval->nodeTab[i], attribute, out, budget);
      if (budget.spent)
        log_warning("xpath " + debug_quote(expr) + ": its elements nest too deeply, their texts are cut");
      break;
    case XPATH_BOOLEAN: out.emplace_back(result->boolval ? "true" : "false"); break;
    case XPATH_NUMBER: {
      xmlChar* s = xmlXPathCastNumberToString(result->floatval);
      out.emplace_back(xs(s));
      xmlFree(s);
      break;
    }
    case XPATH_STRING: out.emplace_back(xs(result->stringval)); break;
    default: break;
  }
  return out;
}

}  // namespace

std::optional<std::string> xpath_expression_error(std::string_view expr) {
  init_libxml();
  core::CLocaleScope c_locale;
  CapturedErrors errors;
  std::unique_ptr<xmlXPathContext, CtxFree> ctx(xmlXPathNewContext(nullptr));
  if (!ctx) throw std::bad_alloc();
  auto comp = compile(ctx.get(), expr);
  if (!comp) return std::move(comp.error());
  return std::nullopt;
}

std::vector<std::string> extract_by_xpath(std::string_view source, std::string_view expr,
                                          const std::optional<std::string>& attribute) {
  try {
    auto r = run_xpath(source, expr, attribute);
    if (r) return std::move(*r);
    log_warning("xpath " + debug_quote(expr) + " failed: " + r.error());
  } catch (...) {
    log_warning("xpath " + debug_quote(expr) + " panicked");
  }
  return {};
}

}  // namespace brinvalk::parse
