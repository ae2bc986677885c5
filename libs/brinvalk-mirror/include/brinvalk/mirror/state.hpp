#pragma once
// The mirror state: what a job holds (files, redirects met, its queue and the
// URLs it has seen) and its copy on disk, ".brinvalk-mirror.json" in the
// output folder, which lets a later run go on where this one stopped.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/core/error.hpp"
#include "brinvalk/core/json/record.hpp"
#include "brinvalk/mirror/records.hpp"

namespace brinvalk::mirror::engine {

inline constexpr std::string_view kStateFileName = ".brinvalk-mirror.json";
inline constexpr std::string_view kPartsFolder = ".brinvalk-parts";

// One URL to fetch.
struct Item {
  std::string url;
  std::uint32_t depth = 0;  // 0 for a start URL
  bool requisite = false;
  std::optional<std::string> referer;
  bool traversal_only = false;  // fetched only to discover links
  bool seed = false;
  bool operator==(const Item&) const = default;
};

struct State {
  std::uint32_t version = 1;
  bool finished = false;
  std::vector<std::string> seeds;  // informational
  std::vector<FileEntry> files;
  std::map<std::string, std::string> redirects;  // URL key -> target URL key
  std::vector<Item> queue;  // items in progress first, then the waiting queue
  std::vector<std::string> seen;
  std::uint64_t bytes_downloaded = 0;  // informational
  bool operator==(const State&) const = default;
};

// The part file of an unfinished download: ".brinvalk-parts/<FNV-1a 64 of
// the URL key, 16 hex digits>.part".
std::filesystem::path part_file_path(const std::filesystem::path& output_dir, std::string_view url_key);

// Written compactly to "<file>.tmp", synced, then renamed over the file.
core::Result<void> save_state(const State& state, const std::filesystem::path& output_dir);

// A running job's state as taken under its lock: the file entries are shared
// with the job, not copied. Written in the same form as a State.
struct StateSnapshot {
  bool finished = false;
  std::vector<std::string> seeds;
  std::vector<std::shared_ptr<const FileEntry>> files;
  std::map<std::string, std::string> redirects;
  std::vector<Item> queue;
  std::vector<std::string> seen;
  std::uint64_t bytes_downloaded = 0;
};
core::Result<void> save_state(const StateSnapshot& state, const std::filesystem::path& output_dir);
// Nothing when the file is missing, unreadable, not a state of version 1, or
// breaks any reading rule.
std::optional<State> load_state(const std::filesystem::path& output_dir);

}  // namespace brinvalk::mirror::engine

BRINVALK_JSON_RECORD(brinvalk::mirror::FileEntry)
BRINVALK_JSON_RECORD(brinvalk::mirror::engine::Item)
BRINVALK_JSON_RECORD(brinvalk::mirror::engine::State)
