//! id = "heading_structure"
//! name = "Heading Structure"
//! version = "1.0.0"
//! author = "Brinvalk"
//! description = "Audits H1/H2 usage: missing, empty, multiple or overly long H1, H1 identical to the title, repeated H2s, long pages without subheadings, and H1s duplicated across the site."
//! tab_title = "Headings"
//!
//! [[columns]]
//! id = "h1_count"
//! label = "H1 Count"
//! type = "number"
//! [[columns]]
//! id = "h2_count"
//! label = "H2 Count"
//! type = "number"
//! [[columns]]
//! id = "heading_problems"
//! label = "Heading Problems"
//! type = "text"
//!
//! [[settings]]
//! id = "h1_max_chars"
//! label = "Maximum H1 length (characters)"
//! type = "number"
//! default = 70
//! min = 10
//! [[settings]]
//! id = "long_page_words"
//! label = "Pages with at least N words should have an H2"
//! type = "number"
//! default = 600
//! min = 0

local function checkable(page)
  return page.is_html and page.is_internal and page.status == 200 and page.indexable
end

local function normal(text)
  return string.lower(normalize_space(text))
end

local function problems(page)
  local out = {}
  local function add(id, kind, impact, description, fix, detail)
    out[#out + 1] = { id = id, kind = kind, impact = impact, description = description, fix = fix, detail = detail }
  end
  local h1, h2 = page.h1, page.h2
  if #h1 == 0 then
    add("no_h1", "error", "high", "The page has no H1 heading.", "Add exactly one descriptive H1 that states the page topic.")
  else
    if #h1 > 1 then
      -- The count goes in the detail: the description is stored once per
      -- crawl, from whichever page reports the issue first.
      add("multiple_h1", "notice", "medium", "The page has more than one H1 heading.",
          "Keep a single H1 and demote the others to H2/H3.", #h1 .. " H1 headings")
    end
    local first = normalize_space(h1[1])
    if first == "" then
      add("empty_h1", "error", "high", "The first H1 is empty.",
          "Write meaningful H1 text (not just an image or whitespace).")
    else
      local max = setting("h1_max_chars")
      local length = utf8.len(first) or #first
      if length > max then
        add("h1_too_long", "notice", "low", "The H1 is longer than " .. max .. " characters.",
            "Shorten the H1 to a concise statement of the topic.", length .. " characters")
      end
      if page.title ~= "" and normal(page.title) == normal(h1[1]) then
        add("h1_equals_title", "improvement", "low", "The H1 is identical to the page title.",
            "Differentiate the H1 from the title tag to cover more phrasing variants.")
      end
    end
  end
  local seen, duplicate = {}, false
  for _, h in ipairs(h2) do
    local n = normal(h)
    if n ~= "" then
      if seen[n] then duplicate = true end
      seen[n] = true
    end
  end
  if duplicate then
    add("duplicate_h2", "improvement", "low", "The same H2 text is used more than once on the page.",
        "Give every section its own descriptive H2.")
  end
  if #h2 == 0 and page.word_count >= setting("long_page_words") then
    add("no_h2_long_page", "improvement", "low", "A long page has no H2 subheadings.",
        "Break the content into sections with descriptive H2 headings.", page.word_count .. " words")
  end
  return out
end

local function ids(list)
  local out = {}
  for _, p in ipairs(list) do out[#out + 1] = p.id end
  return join(out, ", ")
end

function on_page(page)
  if not checkable(page) then return nil end
  local found = problems(page)
  return { columns = { h1_count = #page.h1, h2_count = #page.h2, heading_problems = ids(found) }, issues = found }
end

function on_crawl_complete(ctx)
  local groups, keys = {}, {}
  ctx.site:each_page(function(page)
    if checkable(page) and #page.h1 > 0 then
      local key = normal(page.h1[1])
      if key ~= "" then
        if not groups[key] then
          groups[key] = {}
          keys[#keys + 1] = key
        end
        table.insert(groups[key], page.url)
      end
    end
  end)
  table.sort(keys)
  local issues, duplicated = {}, 0
  for _, key in ipairs(keys) do
    local urls = groups[key]
    if #urls >= 2 then
      duplicated = duplicated + 1
      for _, url in ipairs(urls) do
        if #issues < 500 then
          issues[#issues + 1] = { url = url, id = "duplicate_h1_sitewide", kind = "notice", impact = "medium",
                                  description = "The same H1 is used on " .. #urls .. " pages.",
                                  fix = "Write a unique H1 for every page.", detail = key }
        end
      end
    end
  end
  state_set("duplicate_h1_groups", duplicated)
  return { issues = issues }
end

function on_tab_activate(ctx)
  local rows = {}
  ctx.site:each_page(function(page)
    if checkable(page) then
      local found = problems(page)
      if #found > 0 then
        rows[#rows + 1] = { page.url, #page.h1, #page.h2, ids(found) }
        if #rows >= 5000 then return false end
      end
    end
  end)
  return { headers = { "URL", "H1", "H2", "Problems" }, rows = rows }
end
