#include "util/context.hpp"

#include "brinvalk/service/clock.hpp"
#include "brinvalk/service/data_dir.hpp"
#include "brinvalk/service/program_options.hpp"

namespace brinvalk::cli {

// Absolute: paths the answers carry (mirror folders, exports, crawl files)
// must still name the same place for a client in another folder.
std::filesystem::path data_dir_of(const CliContext& ctx) {
  std::filesystem::path dir = ctx.data_dir ? *ctx.data_dir : service::settings::resolve_data_dir();
  if (dir.empty() || dir.is_absolute()) return dir;
  std::error_code ec;
  auto absolute = std::filesystem::absolute(dir, ec);
  return ec ? dir : absolute.lexically_normal();
}

CliResult<std::shared_ptr<service::Service>> open_data_dir(const CliContext& ctx, Plugins plugins) {
  auto options = service::program_options(data_dir_of(ctx));
  options.load_plugins = plugins == Plugins::Loaded;
  auto svc = service::open_service(std::move(options), std::make_shared<service::SystemClock>());
  if (!svc) return fail(CliError::from_service(svc.error()).context("cannot open the data directory"));
  return std::move(*svc);
}

}  // namespace brinvalk::cli
