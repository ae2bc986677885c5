#include "brinvalk/plugins/context.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/json/writer.hpp"
#include "brinvalk/core/regular_file.hpp"
#include "brinvalk/core/regex.hpp"
#include "brinvalk/core/text.hpp"
#include "runtime/message_text.hpp"
#include "state_file.hpp"

namespace brinvalk::plugins {
namespace fs = std::filesystem;
using core::json::Value;

namespace {

std::optional<std::string> read_text(const fs::path& p) {
  auto text = core::read_regular_file(p);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::uint64_t entry_size(const std::string& key, const Value& v) {
  return key.size() + core::json::to_compact_text(v).size();
}

Value::Object::iterator find_member(Value::Object& o, std::string_view key) {
  return std::find_if(o.begin(), o.end(), [&](const auto& m) { return m.first == key; });
}

}  // namespace

std::shared_ptr<PluginContext> PluginContext::create(std::string id, const PluginLimits& limits,
                                                     std::optional<fs::path> state_folder) {
  std::shared_ptr<PluginContext> c(new PluginContext());
  c->id_ = std::move(id);
  c->limits_ = limits;
  if (state_folder) {
    c->state_path_ = *state_folder / (c->id_ + ".state.json");
    c->settings_path_ = *state_folder / (c->id_ + ".settings.json");
    // Stamped before it is read: a save by another program in between is
    // taken up at the next hook.
    c->state_stamp_ = stamp_of(*c->state_path_);
    c->take_state_text(read_text(*c->state_path_));
  }
  return c;
}

std::optional<PluginContext::FileStamp> PluginContext::stamp_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                   static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

// The state file's text replaces the state held; no file, or one that is not
// a JSON object, leaves it empty.
void PluginContext::take_state_text(const std::optional<std::string>& text) {
  state_.clear();
  sizes_.clear();
  total_ = 0;
  if (!text) return;
  auto v = core::json::parse(*text);
  if (!v || !v->is_object()) {
    spdlog::warn("ignoring corrupt plugin state {}: {}", state_path_->string(),
                 v ? std::string("not a JSON object") : v.error().display());
    return;
  }
  for (auto& [k, val] : v->as_object()) {
    auto size = entry_size(k, val);
    sizes_[k] = size;
    total_ += size;
    state_.emplace_back(k, std::move(val));
  }
}

void PluginContext::refresh_state() {
  if (!state_path_) return;
  auto stamp = stamp_of(*state_path_);
  std::lock_guard lock(state_mu_);
  if (dirty_ || stamp == state_stamp_) return;
  state_stamp_ = stamp;
  take_state_text(read_text(*state_path_));
}

void PluginContext::update_settings(const std::vector<SettingSpec>& specs) {
  Value::Object stored = settings_values();
  // A value the user wrote that is not taken falls back to its default; the
  // plugin's log says so, or the plugin would just seem to ignore the file.
  bool from_file = false;
  if (stored.empty() && settings_path_) {
    if (auto text = read_text(*settings_path_)) {
      auto v = core::json::parse(*text);
      if (v && v->is_object()) {
        stored = std::move(v->as_object());
        from_file = true;
      } else {
        log(2, fmt::format("{}: not a JSON object, every setting keeps its default", settings_path_->string()));
      }
    }
  }
  Value::Object next;
  for (const auto& spec : specs) {
    auto it = find_member(stored, spec.id);
    std::optional<Value> accepted;
    if (it != stored.end()) {
      if (auto ok = context::validate_setting(spec, it->second))
        accepted = std::move(*ok);
      else if (from_file)
        log(2, fmt::format("{}: {}, the default is used", settings_path_->string(), ok.error()));
    }
    next.emplace_back(spec.id, accepted ? std::move(*accepted) : spec.default_value);
  }
  std::unique_lock lock(settings_mu_);
  settings_ = std::move(next);
}

Value::Object PluginContext::settings_values() const {
  std::shared_lock lock(settings_mu_);
  return settings_;
}

std::optional<Value> PluginContext::setting(std::string_view id) const {
  std::shared_lock lock(settings_mu_);
  for (const auto& [k, v] : settings_)
    if (k == id) return v;
  return std::nullopt;
}

Expected<void> PluginContext::state_set(const std::string& key, Value value, std::uint64_t limit) {
  auto size = entry_size(key, value);
  std::lock_guard lock(state_mu_);
  auto old = sizes_.find(key);
  std::uint64_t old_size = old == sizes_.end() ? 0 : old->second;
  std::uint64_t next = total_ + size - old_size;
  if (next > limit) return tl::unexpected(fmt::format("plugin state would exceed {} bytes", limit));
  total_ = next;
  sizes_[key] = size;
  if (auto it = find_member(state_, key); it != state_.end())
    it->second = std::move(value);
  else
    state_.emplace_back(key, std::move(value));
  dirty_ = true;
  return {};
}

std::optional<Value> PluginContext::state_get(std::string_view key) const {
  std::lock_guard lock(state_mu_);
  for (const auto& [k, v] : state_)
    if (k == key) return v;
  return std::nullopt;
}

bool PluginContext::state_has(std::string_view key) const { return state_get(key).has_value(); }

std::optional<Value> PluginContext::state_remove(std::string_view key) {
  std::lock_guard lock(state_mu_);
  dirty_ = true;
  auto it = find_member(state_, key);
  if (it == state_.end()) return std::nullopt;
  auto s = sizes_.find(it->first);
  if (s != sizes_.end()) {
    total_ -= s->second;
    sizes_.erase(s);
  }
  Value out = std::move(it->second);
  state_.erase(it);
  return out;
}

void PluginContext::state_clear() {
  std::lock_guard lock(state_mu_);
  state_.clear();
  sizes_.clear();
  total_ = 0;
  dirty_ = true;
}

std::vector<std::string> PluginContext::state_keys() const {
  std::lock_guard lock(state_mu_);
  std::vector<std::string> out;
  for (const auto& m : state_) out.push_back(m.first);
  return out;
}

std::uint64_t PluginContext::state_total() const {
  std::lock_guard lock(state_mu_);
  return total_;
}

void PluginContext::save_state(bool force) {
  std::lock_guard lock(state_mu_);
  if (!dirty_) return;
  if (!state_path_) {
    dirty_ = false;
    return;
  }
  auto now = std::chrono::steady_clock::now();
  if (!force && last_save_ && (now < *last_save_ || now - *last_save_ < std::chrono::seconds(2))) return;
  std::error_code ec;
  auto fail = [&](const std::string& text) { log(3, "could not save state: " + text); };
  fs::create_directories(state_path_->parent_path(), ec);
  if (ec) return fail(ec.message());
  auto text = core::json::to_pretty_text(Value(state_));
  // A plugin's state may hold what it saw of crawls: only its owner reads it.
  if (auto ok = write_state_file(*state_path_, text, true); !ok) return fail(ok.error().display());
  state_stamp_ = stamp_of(*state_path_);
  dirty_ = false;
  last_save_ = now;
}

void PluginContext::log(std::uint8_t level, std::string_view raw, std::size_t whole_bytes) {
  static constexpr spdlog::level::level_enum levels[] = {spdlog::level::debug, spdlog::level::info,
                                                         spdlog::level::warn, spdlog::level::err};
  // The ring and the diagnostic log alike take the first 2000 characters: a
  // hook that logged a megabyte on every page wrote gigabytes to stderr, or
  // to the background service's log file.
  auto kept = runtime::message_text(raw);
  spdlog::log(levels[std::min<int>(level, 3)], "plugin {}: {}", id_,
              kept.cut ? runtime::shown_message(raw, whole_bytes) : kept.text);
  PluginLogEntry e{std::move(kept.text),
                   std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count(),
                   level};
  std::lock_guard lock(log_mu_);
  auto cap = std::max<std::uint64_t>(limits_.log_capacity, 1);
  while (log_.size() >= cap) log_.pop_front();
  log_.push_back(std::move(e));
}

std::vector<PluginLogEntry> PluginContext::log_entries() const {
  std::lock_guard lock(log_mu_);
  return {log_.begin(), log_.end()};
}

namespace {

// Whether the pattern repeats something zero times (x{0}, x{0,0}), outside
// escapes, quoted text and classes. RE2 keeps the parse of what such a
// repetition holds, which no program limit bounds: a{0} or \pL{0} over a
// pattern of 256 KiB held 30 and 270 MB, in a compile of up to 4 s.
bool repeats_zero_times(std::string_view p) {
  bool in_class = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '\\') {
      if (i + 1 < p.size() && p[i + 1] == 'Q') {
        const auto end = p.find("\\E", i + 2);
        if (end == std::string_view::npos) return false;
        i = end + 1;
      } else {
        ++i;
      }
    } else if (in_class) {
      if (c == '[' && i + 1 < p.size() && p[i + 1] == ':') {
        const auto end = p.find(":]", i + 2);
        if (end != std::string_view::npos) i = end + 1;
      } else if (c == ']') {
        in_class = false;
      }
    } else if (c == '[') {
      in_class = true;
      if (i + 1 < p.size() && p[i + 1] == '^') ++i;
      if (i + 1 < p.size() && p[i + 1] == ']') ++i;  // a leading ] is a member
    } else if (c == '{') {
      std::size_t j = i + 1;
      bool digits = false, nonzero = false;
      while (j < p.size() && p[j] >= '0' && p[j] <= '9') digits = true, nonzero |= p[j++] != '0';
      if (!digits || nonzero) continue;
      if (j < p.size() && p[j] == '}') return true;
      if (j < p.size() && p[j] == ',') {
        std::size_t k = j + 1;
        bool max_digits = false, max_nonzero = false;
        while (k < p.size() && p[k] >= '0' && p[k] <= '9') max_digits = true, max_nonzero |= p[k++] != '0';
        if (max_digits && !max_nonzero && k < p.size() && p[k] == '}') return true;
      }
    }
  }
  return false;
}

}  // namespace

Expected<std::shared_ptr<const re2::RE2>> PluginContext::regex(std::string_view pattern) {
  std::lock_guard lock(regex_mu_);
  if (auto it = regexes_.find(std::string(pattern)); it != regexes_.end()) return it->second;
  // A compiled pattern keeps its parse, some 30 bytes a byte of its text
  // however small its program: 128 patterns of a megabyte of a{0} held 3.9 GB.
  if (pattern.size() > limits_.regex_size) return tl::unexpected(std::string("invalid regex: pattern too large"));
  if (repeats_zero_times(pattern))
    return tl::unexpected(std::string("invalid regex: a repetition of zero times ({0}) is not supported"));
  // RE2 has one budget for the program and the matcher's cache, and gives
  // the cache only what the program leaves of it: a pattern with a large
  // class (\p{L}) then ran in RE2's slow fallback on every long text. So the
  // program is checked against the size limit alone, and the pattern used
  // is compiled with room for a matcher cache of that size beside it.
  const auto text = core::to_re2_syntax(pattern);
  re2::RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(static_cast<std::int64_t>(limits_.regex_size));
  {
    re2::RE2 check(text, options);
    if (!check.ok()) return tl::unexpected("invalid regex: " + check.error());
  }
  options.set_max_mem(static_cast<std::int64_t>(3 * limits_.regex_size));
  auto re = std::make_shared<const re2::RE2>(text, options);
  if (!re->ok()) return tl::unexpected("invalid regex: " + re->error());
  if (regexes_.size() >= 128 || regex_bytes_ + pattern.size() > regex_cache_bytes()) {
    regexes_.clear();
    regex_bytes_ = 0;
  }
  regexes_.emplace(std::string(pattern), re);
  regex_bytes_ += pattern.size();
  return re;
}

}  // namespace brinvalk::plugins
