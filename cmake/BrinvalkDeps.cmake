# System dependencies, found once for every library.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n data)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(tl-expected REQUIRED)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(PSL REQUIRED IMPORTED_TARGET libpsl)
find_path(DATE_INCLUDE_DIR date/date.h REQUIRED)
# HTTP: libcurl (OpenSSL build), OpenSSL for digests and the test server's TLS,
# zlib and brotli for content codings.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET GLOBAL libcurl)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET GLOBAL libbrotlienc libbrotlidec)
# The fetch client's name lookups: many at once, with short time-outs.
pkg_check_modules(CARES REQUIRED IMPORTED_TARGET GLOBAL libcares)
# The updater's feed signature (Ed25519, strict verification).
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET GLOBAL libsodium)
# The programs allocate through jemalloc, except in sanitizer builds (the
# sanitizers bring their own allocator).
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  set(BRINVALK_JEMALLOC OFF)
else()
  pkg_check_modules(JEMALLOC REQUIRED IMPORTED_TARGET jemalloc)
  set(BRINVALK_JEMALLOC ON)
endif()
# A program's allocator: jemalloc with the options of apps/allocator.cpp.
function(brinvalk_program_allocator target)
  if(BRINVALK_JEMALLOC)
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/apps/allocator.cpp)
    target_link_libraries(${target} PRIVATE PkgConfig::JEMALLOC)
  endif()
endfunction()
