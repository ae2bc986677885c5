#include "screens/config/sections.hpp"

#include <algorithm>

#include "i18n/translate.hpp"
#include "ui/list_rows.hpp"

namespace brinvalk::desktop::screens::config {
namespace {

constexpr std::array<std::string_view, kSectionCount> kSectionKeys{
    "config.section.spider",       "config.section.limits",          "config.section.rendering",
    "config.section.robots",       "config.section.url_rewriting",   "config.section.include_exclude",
    "config.section.speed",        "config.section.user_agent",      "config.section.custom",
    "config.section.content",      "config.section.authentication",  "config.section.preferences"};

constexpr std::array<std::string_view, kSectionCount> kSectionIcons{
    "globe",     "gauge",  "app-window", "bot",       "link-2",       "list-filter",
    "worm",      "smartphone", "search", "file-text", "shield-check", "sliders-horizontal"};

#define BRINVALK_SWITCH(id, key, help, field)                                   \
  SwitchBinding {                                                              \
    id, key, help, [](const core::CrawlConfig& c) { return c.field; },         \
        [](core::CrawlConfig& c, bool on) { c.field = on; }                    \
  }

const std::array<SwitchBinding, kSwitchCount> kSwitches{
    BRINVALK_SWITCH("c-sub", "config.spider.subdomains.label", "", crawl_subdomains),
    BRINVALK_SWITCH("c-out", "config.spider.outside_folder.label", "", crawl_outside_start_folder),
    BRINVALK_SWITCH("c-chk", "config.spider.check_outside.label", "", check_outside_start_folder),
    BRINVALK_SWITCH("c-fin", "config.spider.follow_internal_nofollow.label", "", follow_internal_nofollow),
    BRINVALK_SWITCH("c-fex", "config.spider.follow_external_nofollow.label", "", follow_external_nofollow),
    BRINVALK_SWITCH("c-img", "config.spider.images.label", "", crawl_images),
    BRINVALK_SWITCH("c-css", "config.spider.css.label", "", crawl_css),
    BRINVALK_SWITCH("c-js", "config.spider.javascript.label", "", crawl_js),
    BRINVALK_SWITCH("c-media", "config.spider.media.label", "", crawl_media),
    BRINVALK_SWITCH("c-canon", "config.spider.canonicals.label", "", crawl_canonicals),
    BRINVALK_SWITCH("c-page", "config.spider.pagination.label", "", crawl_pagination),
    BRINVALK_SWITCH("c-hl", "config.spider.hreflang.label", "", crawl_hreflang),
    BRINVALK_SWITCH("c-amp", "config.spider.amp.label", "", crawl_amp),
    BRINVALK_SWITCH("c-sm", "config.spider.sitemaps.label", "config.spider.sitemaps.help", crawl_sitemaps),
    BRINVALK_SWITCH("c-html", "config.spider.store_html.label", "config.spider.store_html.help", store_html),
    BRINVALK_SWITCH("c-perf", "config.rendering.performance.label", "config.rendering.performance.help",
                    measure_performance),
    BRINVALK_SWITCH("c-axe", "config.rendering.accessibility.label", "config.rendering.accessibility.help",
                    accessibility_checks),
    BRINVALK_SWITCH("c-rmall", "config.rewriting.remove_all.label", "", url_rewrite.remove_all_parameters),
    BRINVALK_SWITCH("c-lower", "config.rewriting.lowercase.label", "", url_rewrite.lowercase),
};
#undef BRINVALK_SWITCH

const std::array<ChoiceDef, 5> kChoices{
    ChoiceDef{"c-cookies", "config.spider.cookies.label", "",
              {"config.spider.cookies.session", "config.spider.cookies.persistent", "config.spider.cookies.disabled"},
              3},
    ChoiceDef{"c-render", "config.rendering.mode.label", "",
              {"config.rendering.mode.text_only", "config.rendering.mode.javascript", ""}, 2},
    ChoiceDef{"c-perf-profile", "config.rendering.profile.label", "config.rendering.profile.help",
              {"config.rendering.profile.desktop", "config.rendering.profile.mobile", ""}, 2},
    ChoiceDef{"c-robots", "config.robots.behaviour.label", "",
              {"config.robots.behaviour.respect", "config.robots.behaviour.ignore", "config.robots.behaviour.report"},
              3},
    ChoiceDef{"c-auth", "config.auth.method.label", "",
              {"config.auth.method.none", "config.auth.method.basic", "config.auth.method.form"}, 3},
};

}  // namespace

std::string_view section_title_key(std::uint32_t section) { return kSectionKeys[std::min(section, kLastSection)]; }
std::string_view section_icon(std::uint32_t section) { return kSectionIcons[std::min(section, kLastSection)]; }
std::string section_label(std::uint32_t section) { return i18n::translate_key(section_title_key(section)); }

std::string threshold_label(std::size_t position) { return i18n::translate_key(ui::threshold_label_key(position)); }

const std::array<SwitchBinding, kSwitchCount>& switch_bindings() { return kSwitches; }

const SwitchBinding* find_switch(std::string_view id) {
  for (const auto& s : kSwitches)
    if (s.id == id) return &s;
  return nullptr;
}

const ChoiceDef& choice_def(Choice c) { return kChoices[static_cast<std::size_t>(c)]; }

std::size_t choice_index(const core::CrawlConfig& config, Choice c) {
  switch (c) {
    case Choice::Cookies: return static_cast<std::size_t>(config.cookies);
    case Choice::Render: return config.render == core::RenderMode::JavaScript ? 1 : 0;
    case Choice::PerformanceProfile: return config.performance_profile == core::PerformanceProfile::Mobile ? 1 : 0;
    case Choice::Robots: return static_cast<std::size_t>(config.robots);
    case Choice::AuthMethod: return 0;
  }
  return 0;
}

void set_choice(core::CrawlConfig& config, Choice c, std::size_t item) {
  switch (c) {
    case Choice::Cookies:
      if (item < 3) config.cookies = static_cast<core::CookieMode>(item);
      return;
    case Choice::Render: config.render = item == 1 ? core::RenderMode::JavaScript : core::RenderMode::TextOnly; return;
    case Choice::PerformanceProfile:
      config.performance_profile = item == 1 ? core::PerformanceProfile::Mobile : core::PerformanceProfile::Desktop;
      return;
    case Choice::Robots:
      if (item < 3) config.robots = static_cast<core::RobotsMode>(item);
      return;
    case Choice::AuthMethod: return;
  }
}

}  // namespace brinvalk::desktop::screens::config
