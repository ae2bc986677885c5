#include "util/context.hpp"

#include "brinvalk/service/clock.hpp"
#include "brinvalk/service/data_dir.hpp"

namespace brinvalk::cli {

std::filesystem::path data_dir_of(const CliContext& ctx) {
  return ctx.data_dir ? *ctx.data_dir : service::settings::resolve_data_dir();
}

CliResult<std::shared_ptr<service::Service>> open_data_dir(const CliContext& ctx) {
  service::ServiceOptions options;
  options.data_dir = data_dir_of(ctx);
  options.tick_secs = 30;
  options.write_builtin_plugins = true;
  auto svc = service::open_service(std::move(options), std::make_shared<service::SystemClock>());
  if (!svc) return fail(CliError::from_service(svc.error()).context("cannot open the data directory"));
  return std::move(*svc);
}

}  // namespace brinvalk::cli
