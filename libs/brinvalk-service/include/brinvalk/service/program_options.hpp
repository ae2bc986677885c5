#pragma once
// How both programs open their service: the managed Chromium, the page
// renderer and the plugin data of a real installation, the scheduler's
// 30-second period and the built-in plugin scripts.
#include <filesystem>

#include "brinvalk/service/service.hpp"

namespace brinvalk::service {

// The programs' own tests point the Chromium download at a loopback bucket
// through BRINVALK_TEST_CHROMIUM_BUCKET, its CA (BRINVALK_TEST_CA_FILE,
// trusted by the fetch client and the browsers alike) and the retry pause
// (BRINVALK_TEST_RETRY_MS).
ServiceSeams program_seams();
ServiceOptions program_options(std::filesystem::path data_dir);

}  // namespace brinvalk::service
