#pragma once
// Howard Hinnant's zone of a POSIX TZ rule string (date/ptz.h). That header
// names `hh_mm_ss` once under `using namespace date` and std::chrono, which
// C++20 makes ambiguous; qualifying it through a macro (and an alias so that
// its other, already qualified use still reads) lets it build unchanged.
#include <chrono>

#include <date/tz.h>

namespace date {
namespace date = ::date;
}

#define hh_mm_ss date::hh_mm_ss
#include <date/ptz.h>
#undef hh_mm_ss
