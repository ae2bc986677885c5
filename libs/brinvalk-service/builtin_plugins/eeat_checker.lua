//! id = "eeat"
//! name = "E-E-A-T Checker"
//! version = "1.0.0"
//! author = "Brinvalk"
//! description = "Scores Experience, Expertise, Authoritativeness and Trust signals per page (author byline, About/Contact/Privacy/Terms links, organization schema, authority citations, dates, HTTPS) and flags weak pages."
//! tab_title = "E-E-A-T"
//!
//! [[columns]]
//! id = "eeat_score"
//! label = "E-E-A-T Score"
//! type = "number"
//! [[columns]]
//! id = "eeat_author"
//! label = "Author Byline"
//! type = "bool"
//! [[columns]]
//! id = "eeat_about"
//! label = "About Link"
//! type = "bool"
//! [[columns]]
//! id = "eeat_contact"
//! label = "Contact Link"
//! type = "bool"
//! [[columns]]
//! id = "eeat_privacy"
//! label = "Privacy Link"
//! type = "bool"
//! [[columns]]
//! id = "eeat_terms"
//! label = "Terms Link"
//! type = "bool"
//! [[columns]]
//! id = "eeat_org_schema"
//! label = "Organization Schema"
//! type = "bool"
//! [[columns]]
//! id = "eeat_citations"
//! label = "Authority Citations"
//! type = "number"
//! [[columns]]
//! id = "eeat_dates"
//! label = "Dates Present"
//! type = "bool"
//! [[columns]]
//! id = "eeat_https"
//! label = "HTTPS"
//! type = "bool"
//! [[columns]]
//! id = "eeat_missing"
//! label = "Missing Signals"
//! type = "text"
//!
//! [[settings]]
//! id = "min_words"
//! label = "Only evaluate pages with at least N words"
//! type = "number"
//! default = 150
//! min = 0
//! [[settings]]
//! id = "min_citations"
//! label = "Authority citations needed for full credit"
//! type = "number"
//! default = 1
//! min = 0
//! [[settings]]
//! id = "low_score"
//! label = "Flag pages scoring below"
//! type = "number"
//! default = 40
//! min = 0
//! max = 100
//! [[settings]]
//! id = "authority_domains"
//! label = "Extra authority domains (comma separated)"
//! type = "text"
//! default = ""

-- The API functions of the per-link loops as locals: a global is looked up
-- through the hook's environment at every use.
local regex_match, url_path, url_host, contains_ci = regex_match, url_path, url_host, contains_ci

-- The patterns are written out whole: this file runs again for every hook
-- call, and a pattern built by concatenation is a new string each time (and
-- a new lookup of its compiled form).
--
-- The path patterns: at the start of the path or after a "/", one of the
-- topic's words, then "/", "." or the end. The anchor patterns: the whole
-- anchor (About, Contact), or anywhere in it (Privacy, Terms).
-- Made on first use in a hook call (topics()): most pages link to none of
-- the topics, and the tables were a good part of running this file again.
local TOPICS = nil
local function topics()
  TOPICS = TOPICS or {
    { key = "about",
      path = "(?i)(^|/)(about|about-us|who-we-are|our-story|our-team|team|chi-siamo|qui-sommes-nous|ueber-uns)(/|\\.|$)",
      anchor = "(?i)^\\s*(about|about us|who we are|our story|our team|chi siamo)\\s*$" },
    { key = "contact",
      path = "(?i)(^|/)(contact|contact-us|contacts|get-in-touch|contatti|kontakt)(/|\\.|$)",
      anchor = "(?i)^\\s*(contact|contact us|get in touch|contatti|kontakt)\\s*$" },
    { key = "privacy",
      path = "(?i)(^|/)(privacy|privacy-policy|privacy-notice|cookie-policy|datenschutz)(/|\\.|$)",
      anchor = "(?i)(privacy|cookie policy)" },
    { key = "terms",
      path = "(?i)(^|/)(terms|terms-of-service|terms-and-conditions|terms-of-use|tos|condizioni|agb)(/|\\.|$)",
      anchor = "(?i)(terms of service|terms of use|terms and conditions|terms & conditions|conditions)" },
  }
  return TOPICS
end

-- What any one topic's patterns need: most links have none of these words
-- in their target or anchor, and are passed over after two tests. Few steps
-- a link: a site-wide walk is given a fixed number of operations for each
-- page and link it reads. TOPIC_WORDS is every path word; ANY_ANCHOR every
-- anchor pattern.
local TOPIC_WORDS =
  "(?i)about|about-us|who-we-are|our-story|our-team|team|chi-siamo|qui-sommes-nous|ueber-uns|contact|contact-us|contacts|get-in-touch|contatti|kontakt|privacy|privacy-policy|privacy-notice|cookie-policy|datenschutz|terms|terms-of-service|terms-and-conditions|terms-of-use|tos|condizioni|agb"
local ANY_ANCHOR =
  "(?i)(^\\s*(about|about us|who we are|our story|our team|chi siamo)\\s*$)|(^\\s*(contact|contact us|get in touch|contatti|kontakt)\\s*$)|((privacy|cookie policy))|((terms of service|terms of use|terms and conditions|terms & conditions|conditions))"
local MEMO_LIMIT = 5000
-- Read once by the site-wide walk rather than on every page.
local MIN_CITATIONS = nil

-- The byline word starts a word: a method name such as multipliedBy before a
-- class name is no byline.
local BYLINE = "\\b(Written by|Reviewed by|Edited by|Posted by|Author:|By)\\s+[A-Z][\\p{L}'.\\-]+"
-- What every byline starts with, in a program a twentieth the size: after
-- the capital, an ASCII letter, an apostrophe, a dot, a hyphen or any
-- character past ASCII. Most pages have none and are passed over without
-- the search for the letters of every script (a long text's search of a
-- large program runs on a helper thread).
local BYLINE_START =
  "\\b(Written by|Reviewed by|Edited by|Posted by|Author:|By)\\s+[A-Z]([A-Za-z'.\\-]|[^\\x00-\\x7F])"
-- A visible date: a date word, at most 30 characters of the same line, then
-- a year or a numeric date; or an ISO date. Both in one scan of the text
-- (the ISO form has no letters, so the case flag does not change it).
local ANY_DATE =
  "(?i)(\\b(published|updated|posted|modified)\\b|last updated|last modified|last reviewed)[^\\n]{0,30}\\b((19|20)\\d{2}|\\d{1,2}[/.]\\d{1,2}[/.]\\d{2,4})|\\b(19|20)\\d{2}-\\d{2}-\\d{2}\\b"
local ORG_TYPE =
  "^(Organization|LocalBusiness|Corporation|NewsMediaOrganization|NGO|EducationalOrganization|GovernmentOrganization|OnlineStore|Store|MedicalOrganization|Person)$"

-- Built once per hook call (each call runs this file afresh), at the first
-- external link: the set of suffixes as host_matches reads a domain (leading
-- dots dropped, in lower case), so that a host is tested with one look-up
-- per label rather than a call per suffix.
local SUFFIXES = nil

local function authority_suffixes()
  if SUFFIXES then return SUFFIXES end
  local out = {}
  for _, s in ipairs({
    "gov", "edu", "mil", "int", "ac.uk", "gov.uk",
    "wikipedia.org", "doi.org", "nih.gov", "who.int", "nature.com", "science.org", "springer.com",
    "sciencedirect.com", "ieee.org", "acm.org", "reuters.com", "apnews.com", "bbc.co.uk", "bbc.com",
    "nytimes.com", "scholar.google.com", "europa.eu",
  }) do out[s] = true end
  for item in string.gmatch(setting("authority_domains") or "", "[^,]+") do
    local domain = string.lower((string.gsub(normalize_space(item), "^%.+", "")))
    if domain ~= "" then out[domain] = true end
  end
  SUFFIXES = out
  return out
end

-- Whether some suffix is the host or the host lies under it.
local function under_authority(host, suffixes)
  if suffixes[host] then return true end
  local dot = string.find(host, ".", 1, true)
  while dot do
    if suffixes[string.sub(host, dot + 1)] then return true end
    dot = string.find(host, ".", dot + 1, true)
  end
  return false
end

-- The host of an authority a link target cites, or false: by target, then
-- by host, since the verdict depends on the target's host alone (a page's
-- external links share a few hosts).
-- The suffixes do not change within one hook call.
local cited_memo, cited_size, cited_by_host = {}, 0, {}

local function cited_host(to, suffixes)
  local host = cited_memo[to]
  if host == nil then
    if cited_size >= MEMO_LIMIT then cited_memo, cited_size, cited_by_host = {}, 0, {} end
    local name = url_host(to)
    host = cited_by_host[name]
    if host == nil then
      host = under_authority(name, suffixes) and name
      cited_by_host[name] = host
    end
    cited_memo[to] = host
    cited_size = cited_size + 1
  end
  return host
end

local function evaluable(page, min_words)
  return page.is_html and page.is_internal and page.status == 200 and page.indexable
    and page.word_count >= (min_words or setting("min_words"))
end

-- The topics a page links to by target path: all that the site-wide check
-- needs of a page it does not score.
local function linked_topic_paths(page, by_path)
  local links = page.links
  for i = 1, #links do
    local link = links[i]
    if link.kind == "hyperlink" and not link.external and regex_match(link.to, TOPIC_WORDS) then
      local path = url_path(link.to)
      for _, topic in ipairs(topics()) do
        if not by_path[topic.key] and regex_match(path, topic.path) then by_path[topic.key] = true end
      end
    end
  end
end

-- `score_only`: for the site-wide walk, which needs neither the columns nor
-- the missing signals.
local function analyse(page, score_only)
  local s = { about = false, contact = false, privacy = false, terms = false }
  local by_path = { about = false, contact = false, privacy = false, terms = false }
  local author, org, dates = false, false, false
  -- One pass over the links, which most pages have by the hundred: the
  -- author link, the topics and the citations.
  local suffixes, hosts, citations = nil, {}, 0
  local links = page.links
  for i = 1, #links do
    local link = links[i]
    if not author then
      local rel = link.rel
      if rel and type(rel) == "string" and rel ~= "" and contains_ci(rel, "author") then author = true end
    end
    if link.kind == "hyperlink" then
      if not link.external then
        local to = link.to
        local by_target = regex_match(to, TOPIC_WORDS)
        if by_target or regex_match(link.anchor, ANY_ANCHOR) then
          local path = by_target and url_path(to)
          for _, topic in ipairs(topics()) do
            if path and not by_path[topic.key] and regex_match(path, topic.path) then
              by_path[topic.key] = true
              s[topic.key] = true
            elseif not s[topic.key] and regex_match(link.anchor, topic.anchor) then
              s[topic.key] = true
            end
          end
        end
      else
        suffixes = suffixes or authority_suffixes()
        local host = cited_host(link.to, suffixes)
        if host and not hosts[host] then
          hosts[host] = true
          citations = citations + 1
        end
      end
    end
  end
  for _, t in ipairs(page.structured_types) do
    if t == "Person" then author = true end
    if regex_match(t, ORG_TYPE) then org = true end
  end
  for _, block in ipairs(page.json_ld) do
    if regex_match(block, '"author"\\s*:') then author = true end
    if regex_match(block, '"(datePublished|dateModified|dateCreated)"') then dates = true end
  end
  if not author and regex_match(page.text, BYLINE_START) and regex_match(page.text, BYLINE) then author = true end
  if page.headers["last-modified"] ~= nil then dates = true end
  if not dates and regex_match(page.text, ANY_DATE) then dates = true end

  local min_citations = MIN_CITATIONS or setting("min_citations")
  local score = 0
  if author then score = score + 20 end
  if org then score = score + 10 end
  if s.about then score = score + 10 end
  if s.contact then score = score + 10 end
  if s.privacy then score = score + 5 end
  if s.terms then score = score + 5 end
  local citations_ok = min_citations <= 0 or citations >= min_citations
  if citations_ok then score = score + 15 elseif citations > 0 then score = score + 7 end
  if dates then score = score + 15 end
  if page.is_https then score = score + 10 end
  if score_only then return score, by_path end

  local missing = {}
  local function miss(ok, word) if not ok then missing[#missing + 1] = word end end
  miss(author, "author")
  miss(org, "org-schema")
  miss(s.about, "about")
  miss(s.contact, "contact")
  miss(s.privacy, "privacy")
  miss(s.terms, "terms")
  if min_citations > 0 and citations < min_citations then missing[#missing + 1] = "citations" end
  miss(dates, "dates")
  miss(page.is_https, "https")

  return { score = score, author = author, org = org, about = s.about, contact = s.contact, privacy = s.privacy,
           terms = s.terms, citations = citations, dates = dates, https = page.is_https,
           missing = join(missing, ", "), citations_short = min_citations > 0 and citations < min_citations,
           by_path = by_path }
end

function on_load(ctx)
  info("E-E-A-T checker ready (API v" .. ctx.api_version .. ")")
end

function settings_changed(s)
  info("settings updated: min_words=" .. tostring(s.min_words) .. ", low_score=" .. tostring(s.low_score))
end

function on_page(page)
  if not page.is_html or not page.is_internal then return nil end
  local a = analyse(page)
  local issues = {}
  if evaluable(page) then
    local function add(id, kind, impact, description, fix, detail)
      issues[#issues + 1] = { id = id, kind = kind, impact = impact, description = description, fix = fix,
                              detail = detail }
    end
    if not a.https then
      add("not_https", "error", "high", "Page is served over HTTP, which weakens trust signals.",
          "Serve the page over HTTPS and redirect HTTP to HTTPS.")
    end
    if not a.author then
      add("no_author", "notice", "medium", "No author byline, author link or Person/author structured data found.",
          "Show who wrote or reviewed the content and link to an author page; add author to Article schema.")
    end
    if not a.dates then
      add("no_dates", "improvement", "low", "No publication or modification date found.",
          "Show visible published/updated dates and add datePublished/dateModified to structured data.")
    end
    if a.citations_short then
      add("no_citations", "improvement", "low", "The page does not cite any authoritative external source.",
          "Back claims with links to primary sources (government, university, standards bodies, reputable press).")
    end
    if not a.org then
      add("no_org_schema", "improvement", "low", "No Organization/LocalBusiness/Person structured data found.",
          "Add Organization JSON-LD with name, logo, sameAs profiles and contact details.")
    end
    if a.score < setting("low_score") then
      add("low_score", "notice", "medium", "Overall E-E-A-T score is low.",
          "Address the missing signals listed in the E-E-A-T Missing Signals column.",
          "score " .. a.score .. "/100, missing: " .. a.missing)
    end
  end
  return {
    columns = {
      eeat_score = a.score, eeat_author = a.author, eeat_about = a.about, eeat_contact = a.contact,
      eeat_privacy = a.privacy, eeat_terms = a.terms, eeat_org_schema = a.org, eeat_citations = a.citations,
      eeat_dates = a.dates, eeat_https = a.https, eeat_missing = a.missing,
    },
    issues = issues,
  }
end

function on_crawl_complete(ctx)
  local root, root_depth = nil, 1000000
  local found = { about = false, contact = false, privacy = false, terms = false }
  local evaluated, total = 0, 0
  local min_words = setting("min_words")
  MIN_CITATIONS = setting("min_citations")
  ctx.site:each_page(function(page)
    -- A page that could not be made into a value is left out.
    if page == nil or not page.is_html or not page.is_internal then return end
    if page.depth < root_depth then
      root, root_depth = page.url, page.depth
    end
    -- Site-wide, only link targets count (not anchors).
    if evaluable(page, min_words) then
      local score, by_path = analyse(page, true)
      for key, hit in pairs(by_path) do
        if hit then found[key] = true end
      end
      evaluated = evaluated + 1
      total = total + score
    elseif not (found.about and found.contact and found.privacy and found.terms) then
      linked_topic_paths(page, found)
    end
  end)
  local issues = {}
  if root then
    local missing = {
      { "about", "site_no_about", "an About page", "medium" },
      { "contact", "site_no_contact", "a Contact page", "high" },
      { "privacy", "site_no_privacy", "a Privacy Policy", "high" },
      { "terms", "site_no_terms", "Terms of Service", "low" },
    }
    for _, m in ipairs(missing) do
      if not found[m[1]] then
        issues[#issues + 1] = { id = m[2], kind = "notice", impact = m[4], url = root,
                                description = "No link to " .. m[3] .. " was found anywhere on the site.",
                                fix = "Publish " .. m[3] .. " and link to it from the site-wide header or footer." }
      end
    end
  end
  local average = evaluated > 0 and total // evaluated or 0
  state_set("last_run", { evaluated = evaluated, average_score = average, found = found, finished = today() })
  info("E-E-A-T: " .. evaluated .. " pages evaluated, average score " .. average)
  return { issues = issues }
end

function on_tab_activate(ctx)
  local rows = {}
  ctx.site:each_page(function(page)
    if page ~= nil and evaluable(page) then
      local a = analyse(page)
      rows[#rows + 1] = { page.url, a.score, a.citations, a.missing, #rows + 1 }
      if #rows >= 5000 then return false end
    end
  end)
  -- Stable: equal scores keep their order.
  table.sort(rows, function(x, y)
    if x[2] ~= y[2] then return x[2] < y[2] end
    return x[5] < y[5]
  end)
  return { headers = { "URL", "E-E-A-T Score", "Authority Citations", "Missing Signals" }, rows = rows }
end
