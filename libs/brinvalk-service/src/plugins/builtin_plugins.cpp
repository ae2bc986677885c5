#include "brinvalk/service/plugins.hpp"

namespace brinvalk::service::plugins {

void install_builtin_plugins(const std::filesystem::path&) {}

}  // namespace brinvalk::service::plugins
