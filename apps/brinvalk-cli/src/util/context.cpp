#include "util/context.hpp"

#include "brinvalk/service/clock.hpp"
#include "brinvalk/service/data_dir.hpp"
#include "brinvalk/service/program_options.hpp"

namespace brinvalk::cli {

std::filesystem::path data_dir_of(const CliContext& ctx) {
  return ctx.data_dir ? *ctx.data_dir : service::settings::resolve_data_dir();
}

CliResult<std::shared_ptr<service::Service>> open_data_dir(const CliContext& ctx) {
  auto svc = service::open_service(service::program_options(data_dir_of(ctx)), std::make_shared<service::SystemClock>());
  if (!svc) return fail(CliError::from_service(svc.error()).context("cannot open the data directory"));
  return std::move(*svc);
}

}  // namespace brinvalk::cli
