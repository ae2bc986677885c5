#pragma once
// The text record of every field of MirrorOptions the download form edits,
// in the order the form shows them, and the seven option groups. Records
// carry keys only: each text is looked up afresh, so a language change shows
// at the next redraw.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brinvalk::desktop::screens::download {

struct DownloadOptionText {
  std::string_view id;     // "RECURSIVE": the control's object name
  std::string_view field;  // "recursive": the MirrorOptions field and key stem
  std::string label() const;
  std::string hint() const;
  std::string tip() const;
};

inline constexpr std::size_t kOptionTextCount = 60;
// URLS and DIRECTORY_PREFIX first, then the members of the groups in order.
extern const std::array<DownloadOptionText, kOptionTextCount> kOptionTexts;

// Nullptr when no record has that id.
const DownloadOptionText* option_text(std::string_view id);

struct OptionGroup {
  std::string_view name;  // "what": keys download.group.what.title / .summary
  std::span<const DownloadOptionText> members;
  std::string title() const;
  std::string summary() const;
};
inline constexpr std::size_t kGroupCount = 7;
extern const std::array<OptionGroup, kGroupCount> kOptionGroups;

// The group a field name belongs to; none for urls, directory_prefix and
// unknown names.
std::optional<std::size_t> option_group_of(std::string_view field);

struct SizeUnit {
  std::string_view label;  // literal, not translated
  std::uint64_t factor;
};
inline constexpr std::array<SizeUnit, 3> kSizeUnits{{{"KB", 1024}, {"MB", 1048576}, {"GB", 1073741824}}};
inline constexpr std::array<SizeUnit, 2> kRateUnits{{{"KB/s", 1024}, {"MB/s", 1048576}}};

}  // namespace brinvalk::desktop::screens::download
