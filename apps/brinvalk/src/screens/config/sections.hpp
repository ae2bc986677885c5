#pragma once
// The fixed tables of the configuration form: its twelve sections, the 23
// thresholds, the 19 switches and the choices of its drop-downs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "brinvalk/core/config/crawl_config.hpp"

namespace brinvalk::desktop::screens::config {

inline constexpr std::uint32_t kSectionCount = 12;
inline constexpr std::uint32_t kLastSection = kSectionCount - 1;  // Thresholds
inline constexpr std::size_t kThresholdCount = 23;

// "config.section.spider" ... ; every index above 10 is Thresholds.
std::string_view section_title_key(std::uint32_t section);
// ":/icons/globe.svg" style resource names are the caller's; this is the
// icon's file name ("globe"), the last one for every index above 11.
std::string_view section_icon(std::uint32_t section);
std::string section_label(std::uint32_t section);  // translated

// The translated label of a threshold position (`ui::threshold_label_key`).
std::string threshold_label(std::size_t position);

// A switch of the form: element id, label key, optional help key, and the
// boolean of the configuration it stands for.
struct SwitchBinding {
  std::string_view id;
  std::string_view label_key;
  std::string_view help_key;  // empty when none
  bool (*get)(const core::CrawlConfig&);
  void (*set)(core::CrawlConfig&, bool);
};
inline constexpr std::size_t kSwitchCount = 19;
const std::array<SwitchBinding, kSwitchCount>& switch_bindings();
// nullptr for an unknown id.
const SwitchBinding* find_switch(std::string_view id);

// A drop-down of the form: its element id, label key and the keys of its
// items in menu order; item i is value i of the target.
struct ChoiceDef {
  std::string_view id;
  std::string_view label_key;
  std::string_view help_key;
  std::array<std::string_view, 3> items;  // unused trailing items are empty
  std::size_t count;
};
enum class Choice : std::uint8_t { Cookies, Render, PerformanceProfile, Robots, AuthMethod };
const ChoiceDef& choice_def(Choice c);

// The current item of a configuration choice (AuthMethod is the form's own).
std::size_t choice_index(const core::CrawlConfig& config, Choice c);
// Writes item i of a configuration choice; the two-item choices take every
// item but 1 as their first value.
void set_choice(core::CrawlConfig& config, Choice c, std::size_t item);

}  // namespace brinvalk::desktop::screens::config
