#pragma once
// The one error of the page renderer and of Chromium management (discovery,
// download, install, launch, DevTools traffic). Every variant has a fixed
// display text; the service and the crawl engine convert it from that text.
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include <tl/expected.hpp>

#include "brinvalk/core/error.hpp"

namespace brinvalk::render {

enum class RenderErrorKind : std::uint8_t {
  UnsupportedPlatform,  // subject: operating system, detail: processor
  NoChromium,
  Download,
  Integrity,  // subject: the checked item, expected, actual
  Install,
  Launch,
  Protocol,
  Navigation,  // subject: the URL
  Timeout,
  Script,  // subject: the script's name
  BrowserDied,
  Io,
  Other,
};

struct RenderError {
  RenderErrorKind kind = RenderErrorKind::Other;
  std::string message;
  std::string subject;
  std::string expected;
  std::string actual;

  static RenderError unsupported_platform(std::string os, std::string cpu);
  static RenderError no_chromium(std::string m) { return {RenderErrorKind::NoChromium, std::move(m), {}, {}, {}}; }
  static RenderError download(std::string m) { return {RenderErrorKind::Download, std::move(m), {}, {}, {}}; }
  static RenderError integrity(std::string subject, std::string expected, std::string actual);
  static RenderError install(std::string m) { return {RenderErrorKind::Install, std::move(m), {}, {}, {}}; }
  static RenderError launch(std::string m) { return {RenderErrorKind::Launch, std::move(m), {}, {}, {}}; }
  static RenderError protocol(std::string m) { return {RenderErrorKind::Protocol, std::move(m), {}, {}, {}}; }
  static RenderError navigation(std::string url, std::string m);
  static RenderError timeout(std::string m) { return {RenderErrorKind::Timeout, std::move(m), {}, {}, {}}; }
  static RenderError script(std::string name, std::string m);
  static RenderError browser_died() { return {RenderErrorKind::BrowserDied, {}, {}, {}, {}}; }
  // The operating system's text of the error, as core::CoreError::io gives it.
  static RenderError io(std::error_code ec);
  static RenderError io(int err) { return io(std::error_code(err, std::generic_category())); }
  // A folder that could not be made, named: "Not a directory" alone does
  // not say which of the folders the user set is wrong.
  static RenderError cannot_create(const std::filesystem::path& folder, std::error_code ec);
  static RenderError io_message(std::string m) { return {RenderErrorKind::Io, std::move(m), {}, {}, {}}; }
  static RenderError other(std::string m) { return {RenderErrorKind::Other, std::move(m), {}, {}, {}}; }

  std::string display() const;
  // The crawl engine's form: Download, Navigation and Timeout as network
  // errors, Io as an I/O error, the rest as their display text.
  core::CoreError to_core_error() const;
  bool operator==(const RenderError&) const = default;
};

template <class T>
using RenderResult = tl::expected<T, RenderError>;
using RenderStatus = tl::expected<void, RenderError>;

}  // namespace brinvalk::render
