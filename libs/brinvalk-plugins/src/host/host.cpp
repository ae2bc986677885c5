/*
 * Keeps the table of loaded plugins and carries each script from file to running hooks. A load
 * checks the file, builds the plugin, runs its on_load and only then puts it in the table; a
 * reload compares modification times to decide what to load again or drop. Hook runs take shared
 * pointers out of the table first and call the scripts without its lock, so a plugin replaced or
 * unloaded meanwhile lives until its run ends. load_registry has to come before the first load,
 * since the disabled set and the state folder are consulted while a plugin is installed.
 */
#include "brinvalk/plugins/host.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <system_error>
#include <thread>

#include <spdlog/spdlog.h>

#include "brinvalk/core/cancel_scope.hpp"
#include "api/records.hpp"
#include "api/shared_reads.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/json/writer.hpp"
#include "brinvalk/core/regular_file.hpp"
#include "brinvalk/core/text.hpp"
#include "state_file.hpp"

namespace brinvalk::plugins {
namespace fs = std::filesystem;
using core::json::Value;

namespace {

// Nanoseconds are kept because reloads compare times for equality: two saves within one second
// still count as a change.
std::optional<FileTime> modification_time(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return FileTime{st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
}

// Compares the text of the paths alone: `p/./a` equals `p/a`, but a symbolic link and its target,
// or a relative and an absolute path to one file, stay different.
bool same_path(const fs::path& a, const fs::path& b) { return a == b || a.lexically_normal() == b.lexically_normal(); }

// A load of `b` replaces the plugin loaded from `a`.
bool same_source(const std::optional<fs::path>& a, const std::optional<fs::path>& b) {
  // Two plugins without a path count as one source, so a script loaded from memory can replace
  // another from memory with its id, but never one loaded from a file.
  return (a && b && same_path(*a, *b)) || (!a && !b);
}

}  // namespace

// Every key is written even when its optional is empty, so a reader can rely on the same set of
// keys for each plugin.
Value plugin_info_to_json(const PluginInfo& info) {
  Value::Object o;
  o.emplace_back("id", info.id);
  o.emplace_back("name", info.name);
  o.emplace_back("version", info.version);
  o.emplace_back("description", info.description);
  o.emplace_back("author", info.author);
  o.emplace_back("tab_title", info.tab_title ? Value(*info.tab_title) : Value());
  Value::Array cols, sets, hooks;
  for (const auto& c : info.columns) cols.push_back(column_to_json(c));
  for (const auto& s : info.settings) sets.push_back(setting_to_json(s));
  for (const auto& h : info.hooks) hooks.emplace_back(h);
  o.emplace_back("columns", std::move(cols));
  o.emplace_back("settings", std::move(sets));
  o.emplace_back("settings_values", info.settings_values);
  o.emplace_back("hooks", std::move(hooks));
  o.emplace_back("enabled", info.enabled);
  o.emplace_back("path", info.path ? Value(*info.path) : Value());
  Value::Object stats;
  stats.emplace_back("calls", info.stats.calls);
  stats.emplace_back("errors", info.stats.errors);
  stats.emplace_back("consecutive_errors", info.stats.consecutive_errors);
  stats.emplace_back("total_micros", info.stats.total_micros);
  stats.emplace_back("last_error", info.stats.last_error ? Value(*info.stats.last_error) : Value());
  // Held beside the stats in PluginInfo, but written inside the "stats" object; readers of the
  // JSON look for it there.
  stats.emplace_back("disabled_reason", info.disabled_reason ? Value(*info.disabled_reason) : Value());
  o.emplace_back("stats", std::move(stats));
  return o;
}

// Saves after page hooks are spaced at least two seconds apart, so the last changes may still be
// in memory only; the forced save here writes them.
PluginHost::~PluginHost() { save_all_states(); }

// A context gets its state path when it is created, so a folder set here reaches plugins loaded
// afterwards; contexts that exist already keep the paths they have.
void PluginHost::load_registry(const fs::path& state_folder) {
  if (auto text = core::read_regular_file(state_folder / "plugins.json")) {
    // A file that is no JSON leaves the disabled set as it is; a JSON
    // document is the registry, and one without a list of ids disables none.
    if (auto v = core::json::parse(*text)) {
      // The new set is built without the lock and then swapped in whole, so no reader meets a
      // half-filled one. Entries that are not strings are passed over: ["a", 3] disables just "a".
      std::set<std::string> next;
      const Value* d = v->is_object() ? v->find("disabled") : nullptr;
      if (d && d->is_array())
        for (const auto& e : d->as_array())
          if (e.is_string()) next.insert(e.as_string());
      std::lock_guard lock(disabled_mu_);
      disabled_ = std::move(next);
    }
  }
  std::unique_lock lock(state_folder_mu_);
  state_folder_ = state_folder;
}

std::optional<fs::path> PluginHost::state_folder() const {
  std::shared_lock lock(state_folder_mu_);
  return state_folder_;
}

// Only a folder that cannot be opened is an error. If reading it fails partway, the files found so
// far are returned.
tl::expected<std::vector<fs::path>, PluginError> PluginHost::list_script_files(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return tl::unexpected(PluginError::io(folder.string(), ec.message()));
  std::vector<fs::path> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto name = it->path().filename().string();
    if (name == "..") continue;
    // The extension is what follows the last dot, so `a.b.x` has `x`, while a name whose only dot
    // comes first has none.
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != kScriptExtension) continue;
    std::error_code sec;
    if (!fs::is_regular_file(it->path(), sec)) continue;
    out.push_back(it->path());
  }
  // Directory order is unspecified. Sorting makes loads repeatable, which matters when two files
  // declare one id: the first to load keeps it and the second is refused as a duplicate.
  std::sort(out.begin(), out.end());
  return out;
}

// One bad script does not stop the others: failures are returned beside the plugins that loaded,
// and the call as a whole fails only when the folder cannot be listed.
tl::expected<std::pair<std::vector<PluginInfo>, std::vector<std::pair<fs::path, PluginError>>>, PluginError>
PluginHost::load_folder(const fs::path& folder) {
  auto files = list_script_files(folder);
  if (!files) return tl::unexpected(files.error());
  {
    // Remembered even if none of its scripts load, so that reload_plugins finds files added or
    // mended later. A folder that could not be listed has already returned above and is not
    // remembered.
    std::lock_guard lock(folders_mu_);
    if (std::none_of(folders_.begin(), folders_.end(), [&](const fs::path& f) { return same_path(f, folder); }))
      folders_.push_back(folder);
  }
  std::pair<std::vector<PluginInfo>, std::vector<std::pair<fs::path, PluginError>>> out;
  for (const auto& f : *files) {
    auto r = load_script_file(f);
    if (r) {
      out.first.push_back(std::move(*r));
    } else {
      spdlog::warn("plugin {} not loaded: {}", f.string(), r.error().message);
      out.second.emplace_back(f, std::move(r.error()));
    }
  }
  return out;
}

tl::expected<PluginInfo, PluginError> PluginHost::load_script_file(const fs::path& path) {
  std::error_code ec;
  // The size is asked for before reading, so an oversized file is refused without being brought
  // into memory.
  auto size = fs::file_size(path, ec);
  if (ec) return tl::unexpected(PluginError::io(path.string(), ec.message()));
  if (size > limits_.script_size) return tl::unexpected(PluginError::too_large(path.string(), size, limits_.script_size));
  auto read = core::read_regular_file(path);
  if (!read) return tl::unexpected(PluginError::io(path.string(), "cannot read the file"));
  if (!core::is_valid_utf8(*read)) return tl::unexpected(PluginError::io(path.string(), "the file is not UTF-8 text"));
  std::string text = std::move(*read);
  // Editors on Windows start UTF-8 files with a byte-order mark; Lua, like
  // the manifest block, would take it for the first character of the script.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  auto time = modification_time(path);
  auto r = install_plugin(text, path, time);
  // The time of a failed load is kept so that a reload leaves the file alone until that time
  // changes; a load that succeeds clears the entry.
  std::lock_guard lock(failed_mu_);
  // A duplicate id is another file's doing: once that file is gone, the
  // next reload must try this one again, changed or not.
  if (!r && time && r.error().kind != PluginError::Kind::DuplicateId)
    failed_loads_[path] = *time;
  else
    failed_loads_.erase(path);
  return r;
}

// A plugin loaded again from the same source gets its live context back, so its state in memory,
// its log and its compiled patterns carry over. Otherwise a new context reads the state file.
// Either way the settings are checked against the new manifest, so values stored for settings it
// no longer declares are dropped.
std::shared_ptr<PluginContext> PluginHost::prepare_context(const std::string& id, const Manifest& manifest,
                                                           const std::optional<fs::path>& source) {
  // Fetched before table_mu_ is taken, so the two locks are not held together.
  auto folder = state_folder();
  std::shared_ptr<PluginContext> ctx;
  {
    std::shared_lock lock(table_mu_);
    for (const auto& [k, p] : table_)
      if (k == id && same_source(p->source_path(), source)) ctx = p->context();
  }
  if (!ctx) ctx = PluginContext::create(id, limits_, folder);
  ctx->update_settings(manifest.settings);
  return ctx;
}

tl::expected<PluginInfo, PluginError> PluginHost::install_plugin(const std::string& text,
                                                                 const std::optional<fs::path>& path,
                                                                 const std::optional<FileTime>& modified) {
  // The context comes through a callback because its id is known only from the manifest, which
  // load_plugin hands over. The callback takes table_mu_ itself, so this call must be made without
  // that lock.
  auto loaded = load_plugin(text, path, limits_, modified,
                            [this, &path](const Manifest& m) { return prepare_context(m.id, m, path); });
  if (!loaded) return tl::unexpected(loaded.error());
  auto plugin = *loaded;
  const auto& id = plugin->manifest().id;
  {
    // An id belongs to the source that loaded it first. The same source passes and replaces its
    // entry further down; a different one is turned away before on_load runs. The lock ends with
    // this block, so the script does not run under it.
    std::shared_lock lock(table_mu_);
    for (const auto& [k, existing] : table_) {
      if (k != id) continue;
      const auto& a = existing->source_path();
      if (!same_source(a, plugin->source_path())) return tl::unexpected(PluginError::duplicate_id(id, a ? a->string() : "<memory>"));
    }
  }
  {
    // Applies the stored choice to the new object, so a plugin disabled earlier is still disabled
    // after a reload.
    std::lock_guard lock(disabled_mu_);
    plugin->set_enabled(!disabled_.count(id));
  }
  // Comes before the table is touched: if on_load fails, the new plugin is discarded and the
  // version loaded before, if there is one, stays in use.
  if (plugin->has_hook("on_load")) {
    auto ok = call_on_load(*plugin);
    if (!ok) return tl::unexpected(PluginError::from_hook(std::move(ok.error())));
    plugin->context()->save_state(true);
  }
  auto info = info_of(*plugin);
  {
    std::unique_lock lock(table_mu_);
    // An edited script may declare a new id. If a file that gave "x" now gives "y", the entry "x"
    // is erased here, or one file would run as two plugins.
    if (plugin->source_path()) {
      std::erase_if(table_, [&](const Entry& e) {
        return e.first != id && e.second->source_path() && same_path(*e.second->source_path(), *plugin->source_path());
      });
    }
    // A replaced plugin keeps its place in the table, and with it its turn in hook runs and the
    // position of its columns; a new one goes last.
    auto it = std::find_if(table_.begin(), table_.end(), [&](const Entry& e) { return e.first == id; });
    if (it != table_.end())
      it->second = plugin;
    else
      table_.emplace_back(id, plugin);
  }
  return info;
}

// Works in two passes: first the plugins loaded from files, which are dropped or loaded again,
// then the remembered folders, for scripts that have no entry in the table. Plugins without a path
// are left alone.
ReloadReport PluginHost::reload_plugins() {
  ReloadReport report;
  struct Snap {
    std::string id;
    fs::path path;
    std::optional<FileTime> time;
  };
  std::vector<Snap> snaps;
  {
    // The entries are copied because loading and unloading below take table_mu_ exclusively, which
    // would deadlock if this shared lock were still held.
    std::shared_lock lock(table_mu_);
    for (const auto& [k, p] : table_)
      if (p->source_path()) snaps.push_back({k, *p->source_path(), p->modified()});
  }
  std::set<fs::path> seen;
  // True when the file failed before and still has the modification time of that attempt, so
  // trying it again would give the same error.
  auto failed_with = [&](const fs::path& p, const FileTime& t) {
    std::lock_guard lock(failed_mu_);
    auto it = failed_loads_.find(p);
    return it != failed_loads_.end() && it->second == t;
  };
  auto load = [&](const fs::path& p) {
    auto r = load_script_file(p);
    if (r)
      report.loaded.push_back(std::move(*r));
    else
      report.failed.emplace_back(p, std::move(r.error()));
  };
  for (const auto& s : snaps) {
    // Marked before any check, so the folder pass skips this file whether it is unchanged, loaded
    // again or gone.
    seen.insert(s.path);
    std::error_code ec;
    auto st = fs::status(s.path, ec);
    if (!fs::exists(st)) {
      // Only a file that is really missing unloads its plugin, whether or not the library sets an
      // error code for that. Other errors, such as a folder without access, leave the plugin
      // running.
      if (ec.value() == 0 || ec == std::errc::no_such_file_or_directory) {
        if (unload_plugin(s.id)) report.removed.push_back(s.id);
      }
      continue;
    }
    auto time = modification_time(s.path);
    // Any difference counts, not just a later time, so putting back an older copy of a script
    // loads it too.
    if (!time || time == s.time) continue;
    if (failed_with(s.path, *time)) continue;
    load(s.path);
  }
  std::vector<fs::path> folders;
  {
    // Copied so that no lock is held while the folders are read and scripts run.
    std::lock_guard lock(folders_mu_);
    folders = folders_;
  }
  for (const auto& f : folders) {
    auto files = list_script_files(f);
    // A folder that has become unreadable is passed over silently; plugins already loaded from it
    // were dealt with in the first pass.
    if (!files) continue;
    for (const auto& p : *files) {
      if (seen.count(p)) continue;
      auto time = modification_time(p);
      // Keeps a broken script from being reported at each reload. A file refused for a duplicate
      // id has no entry in failed_loads_, so it gets through here each time.
      if (time && failed_with(p, *time)) continue;
      load(p);
    }
  }
  return report;
}

// The caller shares ownership, so the plugin stays valid even if it is unloaded right after this
// returns.
tl::expected<std::shared_ptr<LoadedPlugin>, PluginError> PluginHost::get_plugin(std::string_view id) const {
  std::shared_lock lock(table_mu_);
  for (const auto& [k, p] : table_)
    if (k == id) return p;
  return tl::unexpected(PluginError::not_loaded(id));
}

// Writes the form load_registry reads, such as {"disabled":["a","b"]}. Without a state folder
// nothing is written, and the disabled set lasts only as long as this host.
void PluginHost::write_registry() {
  auto folder = state_folder();
  if (!folder) return;
  std::string text = "{\"disabled\":[";
  {
    // Held just while the text is built; the file is written after it is released.
    std::lock_guard lock(disabled_mu_);
    bool first = true;
    for (const auto& id : disabled_) {  // std::set: ascending bytes
      if (!first) text += ',';
      first = false;
      core::json::append_escaped(text, id);
    }
  }
  text += "]}";
  std::error_code ec;
  fs::create_directories(*folder, ec);
  (void)write_state_file(*folder / "plugins.json", text, false);
}

// Works on loaded plugins only. Unloading does not take an id out of the disabled set, so a plugin
// disabled here comes back disabled when it is loaded again.
tl::expected<void, PluginError> PluginHost::set_plugin_enabled(std::string_view id, bool enabled) {
  auto p = get_plugin(id);
  if (!p) return tl::unexpected(p.error());
  (*p)->set_enabled(enabled);
  bool changed;
  {
    std::lock_guard lock(disabled_mu_);
    // Both branches yield whether the set really changed: disabling the same id twice gives true,
    // then false, and the second call writes no file.
    changed = enabled ? disabled_.erase(std::string(id)) > 0 : disabled_.insert(std::string(id)).second;
  }
  // Unchanged, the file stays as it is (start-up applies the settings' list
  // to every plugin).
  if (changed) write_registry();
  return {};
}

// list_plugins calls this with table_mu_ held, so it must not take that lock itself.
PluginInfo PluginHost::info_of(const LoadedPlugin& p) const {
  const auto& m = p.manifest();
  PluginInfo info{m.id,      m.name,     m.version,  m.description, m.author, m.tab_title,
                  m.columns, m.settings, p.context()->settings_values(), p.hooks(), p.enabled(),
                  p.source_path() ? std::optional(core::lossy_utf8(p.source_path()->native())) : std::nullopt, p.stats(),
                  p.disabled_reason()};
  return info;
}

std::vector<PluginInfo> PluginHost::list_plugins() const {
  std::shared_lock lock(table_mu_);
  std::vector<PluginInfo> out;
  for (const auto& [k, p] : table_) out.push_back(info_of(*p));
  return out;
}

std::vector<PluginColumn> PluginHost::active_plugin_columns() const {
  std::shared_lock lock(table_mu_);
  std::vector<PluginColumn> out;
  for (const auto& [k, p] : table_) {
    if (!p->enabled()) continue;
    // Each column carries its plugin's id, since two plugins may declare the same column id.
    for (const auto& c : p->manifest().columns) out.push_back({k, c.id, c.label, c.type});
  }
  return out;
}

tl::expected<void, PluginError> PluginHost::unload_plugin(std::string_view id) {
  // Declared outside the block so that saving the state, and destroying the plugin if this was its
  // last owner, happen after the table lock is released.
  std::shared_ptr<LoadedPlugin> removed;
  {
    std::unique_lock lock(table_mu_);
    auto it = std::find_if(table_.begin(), table_.end(), [&](const Entry& e) { return e.first == id; });
    if (it == table_.end()) return tl::unexpected(PluginError::not_loaded(id));
    removed = std::move(it->second);
    table_.erase(it);
  }
  removed->context()->save_state(true);
  return {};
}

void PluginHost::save_all_states() {
  // Held through all the writes: listing and selecting plugins can go on meanwhile, but installing
  // and unloading wait.
  std::shared_lock lock(table_mu_);
  for (const auto& [k, p] : table_) p->context()->save_state(true);
}

void PluginHost::record_hook_failure(HookFailure failure) {
  // A page hook's failure names its page: a result of the wrong shape has no
  // script line to go by.
  if (failure.url) spdlog::warn("{} url={}", failure.text(), *failure.url);
  else spdlog::warn("{}", failure.text());
  std::lock_guard lock(failures_mu_);
  // Drops the oldest first, so the list keeps the latest kRecentFailures entries, oldest at the
  // front.
  if (failures_.size() >= kRecentFailures) failures_.pop_front();
  failures_.push_back(std::move(failure));
}

std::vector<HookFailure> PluginHost::recent_failures() const {
  std::lock_guard lock(failures_mu_);
  return {failures_.begin(), failures_.end()};
}

std::set<std::string> PluginHost::disabled_set() const {
  std::lock_guard lock(disabled_mu_);
  return disabled_;
}

// The enabled flag is read once, here: the list is a snapshot, and a plugin disabled later in the
// run is still in it.
std::vector<std::shared_ptr<LoadedPlugin>> PluginHost::selected(std::string_view hook) const {
  std::shared_lock lock(table_mu_);
  std::vector<std::shared_ptr<LoadedPlugin>> out;
  for (const auto& [k, p] : table_)
    if (p->enabled() && p->has_hook(hook)) out.push_back(p);
  return out;
}

bool PluginHost::has_page_hooks() const { return !selected("on_page").empty(); }

std::vector<PageHookOutcome> PluginHost::run_on_page(const core::PageRecord& page) {
  std::vector<PageHookOutcome> out;
  auto plugins = selected("on_page");
  if (plugins.empty()) return out;
  // Built once and shared by all the plugins, and only after the early return, so a page no hook
  // wants costs nothing here.
  const auto view = api::page_view(page);
  for (const auto& p : plugins) {
    // A dropped page (a crawl's stop) is not stored: its hooks need not run.
    if (core::CancelScope::cancelled()) break;
    auto r = call_on_page(*p, view);
    // A failure that comes with a cancelled scope is put down to the stop, not to the plugin, so
    // it is neither reported nor recorded. A hook that finished normally keeps its result.
    if (!r && core::CancelScope::cancelled()) break;
    if (r) {
      // A hook that returned no columns and no issues leaves no outcome, whereas a failure is
      // always listed with its message.
      if (!r->columns.empty() || !r->issues.empty())
        out.push_back({p->manifest().id, page.url, std::move(r->columns), std::move(r->issues), std::nullopt});
    } else {
      out.push_back({p->manifest().id, page.url, {}, {}, r.error().message});
      record_hook_failure(std::move(r.error()));
    }
    // Not forced, so a plugin whose state changes on every page writes its file at most once in
    // two seconds; what is held back stays marked as changed for a later save.
    p->context()->save_state(false);
  }
  return out;
}

// Each on a thread of its own, as many at once as there are cores: a hook is
// bound by its script, and the slowest one is the wait after the analysis.
// A walk beside another reads through a reader connection of its own (8 MiB
// of cache; none maps the file). The outcomes keep the plugins' order.
std::vector<CrawlHookOutcome> PluginHost::run_on_crawl_complete(SiteSource& site, const AnalysisGate* gate) {
  using Result = tl::expected<std::vector<PluginIssue>, HookFailure>;
  const auto plugins = selected("on_crawl_complete");
  // One slot per plugin, written only by the lane that drew its index, so the lanes need no lock.
  // Every slot is filled by the time the lanes are joined, which is why the loop at the end can
  // dereference each one unchecked.
  std::vector<std::optional<Result>> results(plugins.size());
  std::atomic<std::size_t> next{0};
  // Declared before the lanes: their walks end before it goes.
  api::SharedPageReads shared(site);
  // The current gate is thread-local, so every lane has to set it for itself, the calling thread's
  // included.
  auto lane = [&] {
    GateScope gated(gate);
    api::SharedReadsScope sharing(&shared);
    // Lanes draw the next index as they become free. With 3 plugins and 2 lanes, 0 and 1 go first,
    // whichever lane ends first takes 2, and a draw of 3 or more ends a lane.
    for (std::size_t i; (i = next.fetch_add(1)) < plugins.size();) {
      auto& p = *plugins[i];
      // An exception leaving a thread's function would end the whole program; here it becomes that
      // plugin's failure and the lane goes on to the next.
      try {
        results[i] = call_on_crawl_complete(p, site);
      } catch (const std::exception& e) {
        results[i] = tl::unexpected(
            HookFailure{p.manifest().id, "on_crawl_complete", e.what(), std::nullopt, HookFailureKind::Panic});
      }
      p.context()->save_state(true);
    }
  };
  {
    // hardware_concurrency() may return 0 when the count is unknown, hence the floor of 2. Five
    // plugins on four cores get 4 lanes: three threads and the caller. One plugin starts no
    // thread.
    const std::size_t lanes = std::min<std::size_t>(plugins.size(), std::max(2u, std::thread::hardware_concurrency()));
    // The jthreads join when this block closes, so the results are complete before they are read
    // below.
    std::vector<std::jthread> beside;
    try {
      while (beside.size() + 1 < lanes) beside.emplace_back(lane);
    } catch (const std::system_error&) {
      // No more threads to be had: the lanes there are run them all.
    }
    // The calling thread works as a lane too, so every plugin is run even if no thread could be
    // started.
    lane();
  }
  spdlog::debug("crawl-complete hooks: {} shared reads of the pages", shared.reads_begun());
  std::vector<CrawlHookOutcome> out;
  for (std::size_t i = 0; i < plugins.size(); ++i) {
    auto& r = *results[i];
    if (r) {
      out.push_back({plugins[i]->manifest().id, std::move(*r), std::nullopt});
    } else {
      // The message is copied before the next statement moves the error away. Failures are
      // recorded here rather than in the lanes, so they enter the list in plugin order.
      out.push_back({plugins[i]->manifest().id, {}, r.error().message});
      record_hook_failure(std::move(r.error()));
    }
  }
  return out;
}

// The checks go from general to particular, so the caller learns whether the plugin is not loaded,
// disabled or without the hook. State is saved even when the hook fails, keeping what the script
// stored before the error.
tl::expected<PluginTabData, PluginError> PluginHost::run_on_tab_activate(std::string_view id, SiteSource& site) {
  auto p = get_plugin(id);
  if (!p) return tl::unexpected(p.error());
  if (!(*p)->enabled()) return tl::unexpected(PluginError::disabled(id));
  if (!(*p)->has_hook("on_tab_activate")) return tl::unexpected(PluginError::missing_hook(id, "on_tab_activate"));
  auto r = call_on_tab_activate(**p, site);
  (*p)->context()->save_state(true);
  if (!r) {
    // Recorded as a copy, because the same failure is moved into the returned error next.
    record_hook_failure(r.error());
    return tl::unexpected(PluginError::from_hook(std::move(r.error())));
  }
  return std::move(*r);
}

}  // namespace brinvalk::plugins
