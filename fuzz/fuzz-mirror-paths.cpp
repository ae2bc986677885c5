// brinvalk::core brinvalk::parse brinvalk::mirror
// Lines of URL text through local naming, path claims and the join with the
// output folder. The first byte picks the naming options. Traps when a path
// leaves the folder, lands on a reserved name, or two URL keys share a path.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "brinvalk/mirror/paths.hpp"
#include "brinvalk/mirror/util.hpp"
#include "brinvalk/parse/custom.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brinvalk;
  using namespace brinvalk::mirror::paths;
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  NamingConfig cfg;
  cfg.style = static_cast<core::RestrictFileNames>(1 + flags % 6);
  cfg.no_host_directories = flags & 8;
  cfg.no_directories = flags & 16;
  cfg.cut_dirs = (flags >> 5) & 1;
  cfg.max_name_length = (flags & 64) ? 200 : std::size_t(flags >> 7) * 12;
  const std::filesystem::path folder = "/out";
  PathClaims claims;
  std::map<std::string, std::string> owners;
  while (!input.empty()) {
    auto nl = input.find('\n');
    auto line = input.substr(0, nl);
    input = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
    auto url = core::Url::parse(line);
    if (!url) continue;
    auto key = mirror::util::url_without_fragment(*url);
    auto local = local_path_for_url(cfg, *url);
    if (flags & 4) local = apply_adjust_extension(local, mirror::FileKind::Html);
    auto path = unique_local_path(claims, local, key);
    auto joined = join_local_path(folder, path);
    if (!joined) __builtin_trap();
    auto rel = joined->lexically_normal().lexically_relative(folder);
    if (rel.empty() || rel.begin()->string() == ".." || rel.generic_string() != path) __builtin_trap();
    if (is_reserved_top_name(parse::unicode_lowercase(rel.begin()->string()))) __builtin_trap();
    auto [it, inserted] = owners.emplace(parse::unicode_lowercase(path), key);
    if (it->second != key) __builtin_trap();
  }
  return 0;
}
