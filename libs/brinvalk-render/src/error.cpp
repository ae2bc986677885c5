/*
 * Builds render errors and turns them into text or into the core library's error type. The
 * factories share one set of fields whose meaning depends on the kind: the subject is a URL for a
 * navigation, a name for a script, an operating system for an unsupported platform. display() and
 * to_core_error() read the fields back by that same convention, so a factory and its cases there
 * have to change together.
 */
#include "brinvalk/render/error.hpp"

namespace brinvalk::render {

RenderError RenderError::unsupported_platform(std::string os, std::string cpu) {
  // The processor travels in the last field, actual, which display() prints after the slash:
  // "linux" and "arm64" become "linux/arm64".
  return {RenderErrorKind::UnsupportedPlatform, {}, std::move(os), {}, std::move(cpu)};
}

RenderError RenderError::integrity(std::string subject, std::string expected, std::string actual) {
  return {RenderErrorKind::Integrity, {}, std::move(subject), std::move(expected), std::move(actual)};
}

RenderError RenderError::navigation(std::string url, std::string m) {
  return {RenderErrorKind::Navigation, std::move(m), std::move(url), {}, {}};
}

RenderError RenderError::script(std::string name, std::string m) {
  return {RenderErrorKind::Script, std::move(m), std::move(name), {}, {}};
}

RenderError RenderError::io(std::error_code ec) { return io_message(core::CoreError::io(ec).message); }

RenderError RenderError::cannot_create(const std::filesystem::path& folder, std::error_code ec) {
  // Io errors are shown by their message alone, so the folder has to be part of it.
  return io_message("cannot create " + folder.string() + ": " + core::CoreError::io(ec).message);
}

std::string RenderError::display() const {
  switch (kind) {
    case RenderErrorKind::UnsupportedPlatform:
      return "unsupported platform: " + subject + "/" + actual + " (no Chrome for Testing build; use a system Chrome)";
    case RenderErrorKind::NoChromium: return "no Chromium available: " + message;
    case RenderErrorKind::Download: return "download failed: " + message;
    case RenderErrorKind::Integrity:
      return "integrity check failed for " + subject + ": expected " + expected + ", got " + actual;
    case RenderErrorKind::Install: return "install failed: " + message;
    case RenderErrorKind::Launch: return "could not launch Chromium: " + message;
    case RenderErrorKind::Protocol: return "browser protocol error: " + message;
    case RenderErrorKind::Navigation: return "navigation to " + subject + " failed: " + message;
    case RenderErrorKind::Timeout: return "timed out: " + message;
    case RenderErrorKind::Script: return "script error in `" + subject + "`: " + message;
    case RenderErrorKind::BrowserDied: return "the browser process died";
    case RenderErrorKind::Io: return "io: " + message;
    case RenderErrorKind::Other: return message;
  }
  return message;
}

core::CoreError RenderError::to_core_error() const {
  switch (kind) {
    case RenderErrorKind::Download: return core::CoreError::network(message);
    // Only one text is handed over, so the URL is joined in front or it would be lost.
    case RenderErrorKind::Navigation: return core::CoreError::network(subject + ": " + message);
    case RenderErrorKind::Timeout: return core::CoreError::network("render timeout: " + message);
    // The bare message, without the "io: " that display() adds.
    case RenderErrorKind::Io: return core::CoreError::io_message(message);
    default: return core::CoreError::other(display());
  }
}

}  // namespace brinvalk::render
