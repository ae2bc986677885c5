#pragma once
// The small records the mirror's modules share: a file's kind, its entry
// in the mirror's state and the shared texts of its links.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace brinvalk::mirror {

enum class FileKind : std::uint8_t { Html = 0, Css = 1, Other = 2 };

// The URL key of a link. The text is shared: on a large site each page is
// linked from many others, and a copy per link made the links most of a
// mirror's memory.
class LinkUrl {
 public:
  LinkUrl() = default;
  LinkUrl(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
  LinkUrl(const char* text) : LinkUrl(std::string(text)) {}
  explicit LinkUrl(std::shared_ptr<const std::string> text) : text_(std::move(text)) {}
  const std::string& str() const { return text_ ? *text_ : empty(); }
  operator const std::string&() const { return str(); }
  bool operator==(const LinkUrl& other) const { return str() == other.str(); }

 private:
  static const std::string& empty() {
    static const std::string none;
    return none;
  }
  std::shared_ptr<const std::string> text_;
};

// One shared text per distinct link URL of a job.
class LinkUrlPool {
 public:
  LinkUrl intern(std::string_view text);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    std::size_t operator()(const std::shared_ptr<const std::string>& s) const { return (*this)(std::string_view(*s)); }
  };
  struct Equal {
    using is_transparent = void;
    static std::string_view view(std::string_view s) { return s; }
    static std::string_view view(const std::shared_ptr<const std::string>& s) { return *s; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const { return view(a) == view(b); }
  };
  std::mutex mu_;
  std::unordered_set<std::shared_ptr<const std::string>, Hash, Equal> texts_;
};

// One link of a document: its URL key and flags (bit 0 requisite, bit 1
// written as a relative reference).
struct LinkRef {
  LinkUrl url;
  std::uint8_t flags = 0;
  bool operator==(const LinkRef&) const = default;
};

// One file the mirror holds.
struct FileEntry {
  std::string url;   // URL key after redirects
  std::string path;  // relative local path, '/' between components
  FileKind kind = FileKind::Other;
  std::optional<std::string> content_type;
  std::optional<std::string> charset;
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
  std::optional<std::uint64_t> remote_size;
  std::uint64_t size = 0;
  bool converted = false;
  std::vector<LinkRef> links;
  bool nofollow = false;
  bool operator==(const FileEntry&) const = default;
};

}  // namespace brinvalk::mirror
