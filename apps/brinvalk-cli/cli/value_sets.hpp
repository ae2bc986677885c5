/*
 * Pairs enums with constexpr arrays of the words a user may type, where an enumerator's number is
 * the index of its word. values_of picks the array from the enum type at compile time, and keyword
 * uses the number to get from a member back to its word. The to_core overloads carry four of the
 * sets on into the core's configuration types. The `issues --kind` words have an array but no
 * enum, so that lookup does not cover them.
 */
#pragma once
// The closed value sets that options and positionals of brinvalk-cli accept.
// Member order is the order of the words in help, completion scripts and
// usage errors; the enumerators follow it.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "brinvalk/core/config/crawl_config.hpp"
#include "cli/parser/command.hpp"

namespace brinvalk::cli {

using parser::PossibleValue;

// Site is 0 and List is 1, so keyword(CrawlModeArg::List) reads entry 1, "list". A member that is
// added or moved needs the same change in the array below.
enum class CrawlModeArg : std::uint8_t { Site, List };
inline constexpr std::array kCrawlModeValues{
    PossibleValue{"site", "Follow links from the start URL"},
    PossibleValue{"list", ""},
};

enum class RenderModeArg : std::uint8_t { Text, Js };
inline constexpr std::array kRenderValues{
    PossibleValue{"text", "Raw HTML only"},
    PossibleValue{"js", "Render with the managed Chromium"},
};

enum class PerformanceProfileArg : std::uint8_t { Desktop, Mobile };
inline constexpr std::array kPerformanceProfileValues{
    PossibleValue{"desktop", "This machine's CPU and network"},
    PossibleValue{"mobile", "CPU 4x slower and Slow 4G"},
};

// IgnoreReport is typed as "ignore-report" and becomes IgnoreButReport in the core, so the three
// spellings have to be kept in step by hand.
enum class RobotsModeArg : std::uint8_t { Respect, Ignore, IgnoreReport };
inline constexpr std::array kRobotsValues{
    PossibleValue{"respect", ""},
    PossibleValue{"ignore", ""},
    PossibleValue{"ignore-report", "Ignore robots.txt but report what it would have blocked"},
};

enum class LogFormatArg : std::uint8_t { Auto, Combined, W3c };
inline constexpr std::array kLogFormatValues{
    PossibleValue{"auto", "Recognise the format from the first non-empty lines of every file"},
    PossibleValue{"combined", "Apache / nginx Combined or Common Log Format (a leading virtual host is fine)"},
    PossibleValue{"w3c", "W3C Extended (IIS, CloudFront; a `#Fields:` header defines the columns)"},
};

// run_ngrams casts this enum's number straight to the analysis' NgramSource, so the order here is
// tied to that enum as well as to the words below.
enum class NgramSourceArg : std::uint8_t { Text, Headings, Anchors };
inline constexpr std::array kNgramSourceValues{
    PossibleValue{"text", ""},
    PossibleValue{"headings", ""},
    PossibleValue{"anchors", ""},
};

enum class ExportFormatArg : std::uint8_t { Csv, Xlsx, Json, Ndjson, Xml };
inline constexpr std::array kExportFormatValues{
    PossibleValue{"csv", ""},    PossibleValue{"xlsx", ""}, PossibleValue{"json", ""},
    PossibleValue{"ndjson", ""}, PossibleValue{"xml", ""},
};

// The shells `completions` writes scripts for.
enum class ShellArg : std::uint8_t { Bash, Elvish, Fish, Powershell, Zsh };
inline constexpr std::array kShellValues{
    PossibleValue{"bash", ""},       PossibleValue{"elvish", ""}, PossibleValue{"fish", ""},
    PossibleValue{"powershell", ""}, PossibleValue{"zsh", ""},
};

enum class PlatformArg : std::uint8_t { Macos, Windows, Linux };
inline constexpr std::array kPlatformValues{
    PossibleValue{"macos", ""},
    PossibleValue{"windows", ""},
    PossibleValue{"linux", ""},
};

enum class CardDecision : std::uint8_t { Accept, Reject };
inline constexpr std::array kDecisionValues{
    PossibleValue{"accept", ""},
    PossibleValue{"reject", ""},
};

// `issues --kind`: matched like a value set, read back as the typed word.
inline constexpr std::array kIssueKindValues{
    PossibleValue{"error", ""},
    PossibleValue{"notice", ""},
    PossibleValue{"improvement", ""},
};

// The span refers to a namespace-scope constexpr array, so it stays valid for the whole run. A new
// enum needs its own line here before values_of or keyword can be used with it.
template <class E>
constexpr std::span<const PossibleValue> values_of() {
  if constexpr (std::is_same_v<E, CrawlModeArg>) return kCrawlModeValues;
  if constexpr (std::is_same_v<E, RenderModeArg>) return kRenderValues;
  if constexpr (std::is_same_v<E, PerformanceProfileArg>) return kPerformanceProfileValues;
  if constexpr (std::is_same_v<E, RobotsModeArg>) return kRobotsValues;
  if constexpr (std::is_same_v<E, LogFormatArg>) return kLogFormatValues;
  if constexpr (std::is_same_v<E, NgramSourceArg>) return kNgramSourceValues;
  if constexpr (std::is_same_v<E, ExportFormatArg>) return kExportFormatValues;
  if constexpr (std::is_same_v<E, ShellArg>) return kShellValues;
  if constexpr (std::is_same_v<E, PlatformArg>) return kPlatformValues;
  if constexpr (std::is_same_v<E, CardDecision>) return kDecisionValues;
}

// The word typed for a member.
template <class E>
constexpr std::string_view keyword(E member) {
  // A scoped enum does not convert to an index by itself, hence the cast. Span indexing is not
  // required to check bounds, so the member must be a declared one: ExportFormatArg::Ndjson is 3
  // and gives "ndjson".
  return values_of<E>()[static_cast<std::size_t>(member)].name;
}

core::CrawlMode to_core(CrawlModeArg v);
core::RenderMode to_core(RenderModeArg v);
core::PerformanceProfile to_core(PerformanceProfileArg v);
core::RobotsMode to_core(RobotsModeArg v);

}  // namespace brinvalk::cli
