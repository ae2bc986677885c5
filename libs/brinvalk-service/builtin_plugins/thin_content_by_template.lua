//! id = "thin_content_by_template"
//! name = "Thin Content by Template"
//! version = "1.0.0"
//! author = "Brinvalk"
//! description = "Groups pages into templates by the first URL path segment and flags thin content against a per-template minimum word count and against the template's own median."
//! tab_title = "Templates"
//!
//! [[columns]]
//! id = "tpl_template"
//! label = "Template"
//! type = "text"
//! [[columns]]
//! id = "tpl_min_words"
//! label = "Template Min Words"
//! type = "number"
//! [[columns]]
//! id = "tpl_thin"
//! label = "Thin For Template"
//! type = "bool"
//!
//! [[settings]]
//! id = "default_min_words"
//! label = "Default minimum words"
//! type = "number"
//! default = 300
//! min = 0
//! [[settings]]
//! id = "rules"
//! label = "Per-template minimums (name=words;name=words)"
//! type = "text"
//! default = "blog=600;products=120;category=80;tag=50"
//! [[settings]]
//! id = "relative_ratio"
//! label = "Flag pages below this fraction of the template median"
//! type = "number"
//! default = 0.4
//! min = 0
//! max = 1
//! [[settings]]
//! id = "min_template_pages"
//! label = "Pages needed before comparing against a template median"
//! type = "number"
//! default = 5
//! min = 2

local function template_of(path)
  local first = string.match(path, "[^/]+")
  if not first then return "/" end
  if string.match(first, "^%d+$") then return "{id}" end
  if string.find(first, ".", 1, true) then return "(file)" end
  return string.lower(first)
end

local function min_words(template)
  local rules = setting("rules") or ""
  -- The name of a rule, its spaces collapsed and in lower case, lies within
  -- the whole text treated so: a template not found there has no rule, and
  -- most pages are of such templates.
  if not string.find(string.lower(normalize_space(rules)), template, 1, true) then
    return setting("default_min_words")
  end
  for rule in string.gmatch(rules, "[^;]+") do
    local parts = {}
    for part in string.gmatch(rule .. "=", "([^=]*)=") do parts[#parts + 1] = part end
    if #parts == 2 then
      local name, number = normalize_space(parts[1]), normalize_space(parts[2])
      -- Digits past what an integer holds give no minimum: the rule is not used.
      local words = string.match(number, "^%d+$") and math.tointeger(tonumber(number))
      if string.lower(name) == template and words then return words end
    end
  end
  return setting("default_min_words")
end

local function checkable(page)
  return page.is_html and page.is_internal and page.status == 200 and page.indexable
end

-- The templates are read in pieces, so that no table grows with the site
-- past the plugin's size limits: each template keeps a histogram of its word
-- counts rather than its pages, the templates are spread over tables of
-- about NAMES_PER_TABLE by a hash of the name, and when the site still does
-- not fit (a DataTooLarge failure) it is read again in more passes,
-- each keeping the tables of its share of the hashes only.
local NAMES_PER_TABLE = 20000
local MAX_PASSES = 64
local MAX_ISSUES = 500

local function out_of_room(err)
  local text = tostring(err)
  return string.find(text, "data too large", 1, true) or string.find(text, "not enough memory", 1, true)
end

local function name_hash(name)
  local n = #name
  local a, b, c, d = string.byte(name, 1, 4)
  local e, f, g, h = string.byte(name, -4, -1)
  -- Integers wrap; % of a negative one is not negative.
  return ((((((((n * 31 + a) * 31 + (b or 0)) * 31 + (c or 0)) * 31 + (d or 0)) * 31 + e) * 31 + (f or 0)) * 31
    + (g or 0)) * 31 + (h or 0))
end

-- Calls `pass(tables, passes, index)` for every pass, with more passes while
-- a pass runs out of room.
local function in_pieces(site, per_table, pass)
  local tables = site:count() // per_table + 1
  local passes = 1
  while true do
    local ok, err = pcall(function()
      for index = 0, passes - 1 do pass(math.max(tables, passes), passes, index) end
    end)
    if ok then return end
    if passes >= MAX_PASSES or not out_of_room(err) then error(err, 0) end
    passes = passes * 4
    info("out of room: reading the site again in " .. passes .. " passes")
  end
end

-- The table of `name` in this pass (made on first use), or nil when the name
-- belongs to another pass.
local function table_of(tables, name, count, passes, index)
  local t = name_hash(name) % count
  if t % passes ~= index then return nil end
  local out = tables[t]
  if not out then
    out = {}
    tables[t] = out
  end
  return out
end

local function each_checkable(site, fn)
  site:each_page(function(page)
    -- A page that could not be made into a value: out of room.
    if page == nil then error("data too large: no room for the page", 0) end
    -- False from fn ends the walk.
    if checkable(page) then return fn(page) end
  end)
end

-- One record per template with pages, by name: pages, minimum words, the
-- median (the element at floor(n / 2) of the sorted counts), the sum, the
-- shortest, the longest and the pages below the minimum; with `ratio`, also
-- the pages at or above the minimum but below that share of the median.
local function template_stats(site, ratio)
  local out
  in_pieces(site, NAMES_PER_TABLE, function(count, passes, index)
    if index == 0 then out = {} end
    local tables = {}
    each_checkable(site, function(page)
      local name = template_of(page.path)
      local group = table_of(tables, name, count, passes, index)
      if group then
        local h = group[name]
        if not h then
          h = { pages = 0, words = {} }
          group[name] = h
        end
        h.pages = h.pages + 1
        h.words[page.word_count] = (h.words[page.word_count] or 0) + 1
      end
    end)
    for _, group in pairs(tables) do
      for name, h in pairs(group) do
        local counts = {}
        for w in pairs(h.words) do counts[#counts + 1] = w end
        table.sort(counts)
        local min = min_words(name)
        local s = { name = name, pages = h.pages, min = min, total = 0, thin = 0,
                    shortest = counts[1], longest = counts[#counts] }
        local seen, middle = 0, h.pages // 2 + 1
        for _, w in ipairs(counts) do
          local n = h.words[w]
          if not s.median and seen + n >= middle then s.median = w end
          seen = seen + n
          s.total = s.total + w * n
          if w < min then s.thin = s.thin + n end
        end
        if ratio then
          s.short = 0
          for _, w in ipairs(counts) do
            if w >= min and w < s.median * ratio then s.short = s.short + h.words[w] end
          end
        end
        out[#out + 1] = s
      end
    end
  end)
  table.sort(out, function(x, y) return x.name < y.name end)
  return out
end

function on_page(page)
  if not checkable(page) then return nil end
  local t = template_of(page.path)
  local min = min_words(t)
  local thin = page.word_count < min
  local issues = {}
  if thin then
    issues[1] = { id = "thin_for_template", kind = "notice", impact = "medium",
                  description = "The page has fewer words than the minimum for its template.",
                  fix = "Expand the main content or consolidate/noindex the page.",
                  detail = page.word_count .. " words < " .. min .. " for template '" .. t .. "'" }
  end
  return { columns = { tpl_template = t, tpl_min_words = min, tpl_thin = thin }, issues = issues }
end

-- The first MAX_ISSUES candidates by template, then page order.
local function keep_first(found)
  table.sort(found, function(x, y)
    if x.name ~= y.name then return x.name < y.name end
    return x.order < y.order
  end)
  for i = #found, MAX_ISSUES + 1, -1 do found[i] = nil end
end

-- Stores the summary; one that passes the plugin's state limit (a flat site
-- has a template a page) keeps the templates of the most pages that fit, so
-- that the issues still come.
local function store_summary(stats, summary)
  local ok, err = pcall(state_set, "templates", summary)
  if ok then return end
  if not string.find(tostring(err), "plugin state would exceed", 1, true) then error(err, 0) end
  local by_pages = {}
  for i, s in ipairs(stats) do by_pages[i] = s end
  table.sort(by_pages, function(x, y)
    if x.pages ~= y.pages then return x.pages > y.pages end
    return x.name < y.name
  end)
  local keep = #by_pages // 2
  while keep > 0 do
    local part = {}
    for i = 1, keep do part[by_pages[i].name] = summary[by_pages[i].name] end
    if pcall(state_set, "templates", part) then break end
    keep = keep // 2
  end
  if keep == 0 then state_set("templates", {}) end
  warn("template summary cut to the " .. keep .. " templates of most pages of " .. #by_pages
    .. ": the whole passes the plugin state limit")
end

function on_crawl_complete(ctx)
  local site = ctx.site
  local min_pages, ratio = setting("min_template_pages"), setting("relative_ratio")
  local stats = template_stats(site, ratio)
  local summary, compared = {}, {}
  -- The histograms tell how many pages of each template are short: only the
  -- templates, in name order, whose short pages make the first MAX_ISSUES
  -- are read for, and only as many of the last one's.
  local wanted = 0
  for _, s in ipairs(stats) do
    summary[s.name] = { pages = s.pages, median_words = s.median }
    if s.pages >= min_pages and s.short > 0 and wanted < MAX_ISSUES then
      s.wanted = math.min(s.short, MAX_ISSUES - wanted)
      wanted = wanted + s.wanted
      compared[#compared + 1] = s
    end
  end
  -- The pages below their template's median share: a second read, since
  -- the templates keep no pages, which ends once it has them all.
  local found = {}
  if #compared > 0 then
    in_pieces(site, NAMES_PER_TABLE, function(count, passes, index)
      if index == 0 then found = {} end
      local limits, left = {}, 0
      for _, s in ipairs(compared) do
        local group = table_of(limits, s.name, count, passes, index)
        if group then
          group[s.name] = { stats = s, left = s.wanted }
          left = left + s.wanted
        end
      end
      if left == 0 then return end
      local order = 0
      each_checkable(site, function(page)
        order = order + 1
        local name = template_of(page.path)
        local group = table_of(limits, name, count, passes, index)
        local limit = group and group[name]
        local w = page.word_count
        if limit and limit.left > 0 then
          local s = limit.stats
          if w >= s.min and w < s.median * ratio then
            found[#found + 1] = { name = name, order = order, url = page.url, words = w, median = s.median }
            limit.left = limit.left - 1
            left = left - 1
            if left == 0 then return false end
          end
        end
      end)
    end)
    keep_first(found)
  end
  local issues = {}
  for _, f in ipairs(found) do
    issues[#issues + 1] = { url = f.url, id = "thin_vs_template_median", kind = "improvement", impact = "low",
                            description = "The page is much shorter than other pages of the same template.",
                            fix = "Compare it with its siblings and add the missing content, or merge it.",
                            detail = f.words .. " words vs median " .. f.median .. " for '" .. f.name .. "'" }
  end
  store_summary(stats, summary)
  return { issues = issues }
end

function on_tab_activate(ctx)
  local rows = {}
  for order, s in ipairs(template_stats(ctx.site)) do
    rows[#rows + 1] = { s.name, s.pages, s.min, s.median, s.total // s.pages, s.shortest, s.longest, s.thin, order }
  end
  -- Most thin pages first; equal counts keep ascending template order.
  table.sort(rows, function(a, b)
    if a[8] ~= b[8] then return a[8] > b[8] end
    return a[9] < b[9]
  end)
  for _, row in ipairs(rows) do row[9] = nil end
  return { headers = { "Template", "Pages", "Min Words", "Median", "Average", "Shortest", "Longest", "Thin Pages" },
           rows = rows }
end
