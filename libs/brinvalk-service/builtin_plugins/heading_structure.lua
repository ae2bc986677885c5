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

local function problems(page, max_chars, long_page_words)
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
      local length = utf8.len(first) or #first
      if length > max_chars then
        add("h1_too_long", "notice", "low", "The H1 is longer than " .. max_chars .. " characters.",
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
  if #h2 == 0 and page.word_count >= long_page_words then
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
  local found = problems(page, setting("h1_max_chars"), setting("long_page_words"))
  return { columns = { h1_count = #page.h1, h2_count = #page.h2, heading_problems = ids(found) }, issues = found }
end

-- The site-wide groups are read in pieces, so that no table grows with the
-- site past the plugin's size limits: the keys are spread over tables of
-- about KEYS_PER_TABLE by a hash of the key, and when the site still does
-- not fit (a DataTooLarge failure) it is read again in more passes,
-- each keeping the tables of its share of the hashes only.
local KEYS_PER_TABLE = 20000
local MAX_PASSES = 64
local MAX_ISSUES = 500

local function out_of_room(err)
  local text = tostring(err)
  return string.find(text, "data too large", 1, true) or string.find(text, "not enough memory", 1, true)
end

local function key_hash(key)
  local n = #key
  local a, b, c, d = string.byte(key, 1, 4)
  local e, f, g, h = string.byte(key, -4, -1)
  -- Integers wrap; % of a negative one is not negative.
  return ((((((((n * 31 + a) * 31 + (b or 0)) * 31 + (c or 0)) * 31 + (d or 0)) * 31 + e) * 31 + (f or 0)) * 31
    + (g or 0)) * 31 + (h or 0))
end

-- The groups of this pass's tables: a group is its first URL until a second
-- page joins it, then { size, url, url, ... } with at most MAX_ISSUES URLs.
local function group_pass(site, tables, passes, pass)
  local groups = {}
  for t = 0, tables - 1 do
    if t % passes == pass then groups[t] = {} end
  end
  site:each_page(function(page)
    -- A page that could not be made into a value: out of room.
    if page == nil then error("data too large: no room for the page", 0) end
    if checkable(page) and #page.h1 > 0 then
      local key = normal(page.h1[1])
      if key ~= "" then
        local group = groups[key_hash(key) % tables]
        if group then
          local g = group[key]
          if g == nil then
            group[key] = page.url
          elseif type(g) == "string" then
            group[key] = { 2, g, page.url }
          else
            g[1] = g[1] + 1
            if #g <= MAX_ISSUES then g[#g + 1] = page.url end
          end
        end
      end
    end
  end)
  return groups
end

-- Keeps, in key order, only the duplicated groups whose URLs can still make
-- one of the first MAX_ISSUES issues.
local function keep_first(chosen)
  table.sort(chosen, function(x, y) return x.key < y.key end)
  local urls, keep = 0, 0
  for i, c in ipairs(chosen) do
    if urls >= MAX_ISSUES then break end
    urls = urls + #c.group - 1
    keep = i
  end
  for i = #chosen, keep + 1, -1 do chosen[i] = nil end
end

local function duplicate_h1s(site, tables, passes)
  local chosen, duplicated = {}, 0
  for pass = 0, passes - 1 do
    for _, group in pairs(group_pass(site, tables, passes, pass)) do
      for key, g in pairs(group) do
        if type(g) == "table" then
          duplicated = duplicated + 1
          chosen[#chosen + 1] = { key = key, group = g }
          if #chosen >= 4 * MAX_ISSUES then keep_first(chosen) end
        end
      end
    end
  end
  keep_first(chosen)
  return chosen, duplicated
end

function on_crawl_complete(ctx)
  local site = ctx.site
  local tables = site:count() // KEYS_PER_TABLE + 1
  local passes, chosen, duplicated = 1, nil, nil
  while true do
    local ok, result, count = pcall(duplicate_h1s, site, math.max(tables, passes), passes)
    if ok then
      chosen, duplicated = result, count
      break
    end
    if passes >= MAX_PASSES or not out_of_room(result) then
      error(result, 0)
    end
    passes = passes * 4
    info("out of room: reading the site again in " .. passes .. " passes")
  end
  local issues = {}
  for _, c in ipairs(chosen) do
    local g = c.group
    for i = 2, #g do
      if #issues < MAX_ISSUES then
        -- No count in the description: it is stored once per crawl, from the
        -- first group, and the groups differ in size. The URLs that share a
        -- detail are the group.
        issues[#issues + 1] = { url = g[i], id = "duplicate_h1_sitewide", kind = "notice", impact = "medium",
                                description = "The same H1 is used on more than one page.",
                                fix = "Write a unique H1 for every page.", detail = c.key }
      end
    end
  end
  state_set("duplicate_h1_groups", duplicated)
  return { issues = issues }
end

function on_tab_activate(ctx)
  local rows = {}
  local max_chars, long_page_words = setting("h1_max_chars"), setting("long_page_words")
  ctx.site:each_page(function(page)
    if checkable(page) then
      local found = problems(page, max_chars, long_page_words)
      if #found > 0 then
        rows[#rows + 1] = { page.url, #page.h1, #page.h2, ids(found) }
        if #rows >= 5000 then return false end
      end
    end
  end)
  return { headers = { "URL", "H1", "H2", "Problems" }, rows = rows }
end
