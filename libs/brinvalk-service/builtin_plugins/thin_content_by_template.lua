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
  for rule in string.gmatch(setting("rules") or "", "[^;]+") do
    local parts = {}
    for part in string.gmatch(rule .. "=", "([^=]*)=") do parts[#parts + 1] = part end
    if #parts == 2 then
      local name, number = normalize_space(parts[1]), normalize_space(parts[2])
      if string.lower(name) == template and string.match(number, "^%d+$") then return math.tointeger(tonumber(number)) end
    end
  end
  return setting("default_min_words")
end

local function checkable(page)
  return page.is_html and page.is_internal and page.status == 200 and page.indexable
end

local function median(counts)
  local sorted = {}
  for i, c in ipairs(counts) do sorted[i] = c end
  table.sort(sorted)
  return sorted[#sorted // 2 + 1]
end

-- Template name -> list of { url, words }, in walk order; and the names.
local function collect(site)
  local groups, names = {}, {}
  site:each_page(function(page)
    if checkable(page) then
      local t = template_of(page.path)
      if not groups[t] then
        groups[t] = {}
        names[#names + 1] = t
      end
      table.insert(groups[t], { page.url, page.word_count })
    end
  end)
  table.sort(names)
  return groups, names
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

function on_crawl_complete(ctx)
  local groups, names = collect(ctx.site)
  local summary, issues = {}, {}
  for _, t in ipairs(names) do
    local pages = groups[t]
    local counts = {}
    for i, p in ipairs(pages) do counts[i] = p[2] end
    local med = median(counts)
    summary[t] = { pages = #pages, median_words = med }
    if #pages >= setting("min_template_pages") then
      local limit = med * setting("relative_ratio")
      local min = min_words(t)
      for _, p in ipairs(pages) do
        if p[2] >= min and p[2] < limit and #issues < 500 then
          issues[#issues + 1] = { url = p[1], id = "thin_vs_template_median", kind = "improvement", impact = "low",
                                  description = "The page is much shorter than other pages of the same template.",
                                  fix = "Compare it with its siblings and add the missing content, or merge it.",
                                  detail = p[2] .. " words vs median " .. med .. " for '" .. t .. "'" }
        end
      end
    end
  end
  state_set("templates", summary)
  return { issues = issues }
end

function on_tab_activate(ctx)
  local groups, names = collect(ctx.site)
  local rows = {}
  for order, t in ipairs(names) do
    local pages = groups[t]
    local counts, total, shortest, longest, thin = {}, 0, nil, nil, 0
    local min = min_words(t)
    for i, p in ipairs(pages) do
      local w = p[2]
      counts[i] = w
      total = total + w
      if not shortest or w < shortest then shortest = w end
      if not longest or w > longest then longest = w end
      if w < min then thin = thin + 1 end
    end
    rows[#rows + 1] = { t, #pages, min, median(counts), total // #pages, shortest, longest, thin, order }
  end
  -- Most thin pages first; equal counts keep ascending template order.
  table.sort(rows, function(a, b)
    if a[8] ~= b[8] then return a[8] > b[8] end
    return a[9] < b[9]
  end)
  return { headers = { "Template", "Pages", "Min Words", "Median", "Average", "Shortest", "Longest", "Thin Pages" },
           rows = rows }
end
