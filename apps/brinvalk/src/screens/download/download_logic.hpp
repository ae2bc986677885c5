#pragma once
// The download screen's rules, without Qt: presets, sizes typed with a unit,
// the options that differ from the defaults, risk warnings, the default
// folder, form errors and the at-a-glance sentences.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "brinvalk/core/config/mirror_options.hpp"
#include "screens/download/option_texts.hpp"

namespace brinvalk::desktop::screens::download {

using core::MirrorOptions;

enum class DownloadPreset : std::uint8_t { OfflineCopy = 0, OnePage = 1, FileTypes = 2, Update = 3 };
inline constexpr std::size_t kPresetCount = 4;
inline constexpr std::array<std::string_view, 7> kFileTypeEndings{"jpg", "jpeg", "png", "gif", "webp", "svg", "pdf"};

// "download.preset.offline_copy.title" and ".summary".
std::string preset_title(DownloadPreset preset);
std::string preset_summary(DownloadPreset preset);
// The group a preset opens when chosen: what, what, where, updating.
std::size_t preset_group(DownloadPreset preset);

// A copy with the preset's twelve fields set; every other field kept.
MirrorOptions apply_download_preset(MirrorOptions options, DownloadPreset preset);
// The first preset whose twelve fields all equal the options' (exact floats).
std::optional<DownloadPreset> form_matches_preset(const MirrorOptions& options);

// One number typed in a size or speed input whose unit has `factor` bytes:
// blank gives 0; a decimal comma is read as a point; negatives, infinities,
// not-a-number and anything else fail.
std::optional<std::uint64_t> parse_size_input(std::string_view text, std::uint64_t factor);
// The input text and unit for a stored byte count; 0 gives "" and the default.
std::pair<std::string, std::size_t> format_byte_size(std::uint64_t bytes, std::span<const SizeUnit> units,
                                                     std::size_t default_unit);
// "1 byte", "1.1 KB", "2 MB" for the glance sentences.
std::string byte_size_text(std::uint64_t bytes);

// Field names whose JSON values differ from the defaults', in field order
// (the shared rule of labels/screen_lists.hpp).
std::vector<std::string> changed_download_options(const MirrorOptions& options);

enum class DownloadWarning : std::uint8_t { VeryLarge = 0, InsecureTls = 1, RobotsOff = 2, Hammering = 3 };
std::vector<DownloadWarning> download_warnings(const MirrorOptions& options);
// "download.warn.very_large" (long form, in the groups) and "…_short" (summary).
std::string_view download_warning_key(DownloadWarning warning);
std::string download_warning_short_text(DownloadWarning warning);

// The XDG DOWNLOAD folder, else home, else TMPDIR or /tmp; joined with "Brinvalk".
std::filesystem::path default_download_folder();

namespace form_error {
struct NoUrl {};
struct BadUrl {
  std::string url;
};
struct NoFolder {};
struct Level {};
struct NotANumber {
  const DownloadOptionText* option;
};
struct NotWhole {
  const DownloadOptionText* option;
};
struct BadSize {
  const DownloadOptionText* option;
};
struct Message {
  std::string text;
};
}  // namespace form_error
using DownloadFormError =
    std::variant<form_error::NoUrl, form_error::BadUrl, form_error::NoFolder, form_error::Level, form_error::NotANumber,
                 form_error::NotWhole, form_error::BadSize, form_error::Message>;

std::string download_form_error_text(const DownloadFormError& error);

// The sentences of the "At a glance" panel, in order.
std::vector<std::string> download_glance_summary(const MirrorOptions& options);

// Shortest decimal text that reads back exactly; whole numbers without ".0".
std::string shortest_decimal(double x);

}  // namespace brinvalk::desktop::screens::download
