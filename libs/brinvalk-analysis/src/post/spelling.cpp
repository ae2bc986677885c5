#include "brinvalk/analysis/post/spelling.hpp"

#include <hunspell/hunspell.hxx>
#include <spdlog/spdlog.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <mutex>

#include "brinvalk/core/segment.hpp"
#include "brinvalk/core/text.hpp"
#include "spell_data.hpp"

namespace brinvalk::analysis::spelling {

namespace {

// An anonymous in-memory file holding `bytes`, so that Hunspell, which reads
// paths, can read the embedded texts.
class MemoryFile {
 public:
  static core::Result<MemoryFile> make(const char* name, std::string_view bytes) {
    int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) return core::unexpected(core::CoreError::io(errno));
    MemoryFile f(fd);
    for (std::size_t done = 0; done < bytes.size();) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return core::unexpected(core::CoreError::io(errno));
      }
      done += static_cast<std::size_t>(n);
    }
    return f;
  }
  MemoryFile(MemoryFile&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  MemoryFile& operator=(MemoryFile&&) = delete;
  ~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  explicit MemoryFile(int fd) : fd_(fd) {}
  int fd_;
};

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The ASCII bytes that are white space.
const std::array<bool, 0x80>& ascii_space() {
  static const std::array<bool, 0x80> table = [] {
    std::array<bool, 0x80> t{};
    for (char32_t c = 0; c < 0x80; ++c) t[c] = core::is_unicode_whitespace(c);
    return t;
  }();
  return table;
}

// Whether the character at i is white space; i moves past it. An ASCII byte
// is a character of its own: it is judged by a table, without decoding.
bool space_at(std::string_view text, std::size_t& i) {
  if (const auto b = static_cast<unsigned char>(text[i]); b < 0x80) {
    ++i;
    return ascii_space()[b];
  }
  return core::is_unicode_whitespace(core::utf8_next(text, i));
}

// The word in the form that is checked, or empty when it is not checked.
std::string checkable(std::string_view raw) {
  std::string w;
  w.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    if (raw.compare(i, 3, "\u2019") == 0) {
      w += '\'';
      i += 3;
    } else {
      w += raw[i++];
    }
  }
  const auto b = w.find_first_not_of('\'');
  if (b == std::string::npos) return {};
  w = w.substr(b, w.find_last_not_of('\'') - b + 1);
  for (char c : w)
    if (!is_ascii_letter(c) && c != '\'') return {};
  // ASCII only from here, so bytes are characters.
  if (w.size() < 3 || w.size() > 40) return {};
  if (!(w[0] >= 'a' && w[0] <= 'z')) return {};
  for (char c : w)
    if (c >= 'A' && c <= 'Z') return {};
  return w;
}

// Appends a new typo; true once the list is full.
bool add_typo(std::vector<std::string>& found, std::string word, std::size_t limit) {
  if (std::find(found.begin(), found.end(), word) == found.end()) found.push_back(std::move(word));
  return found.size() == limit;
}

bool cached_verdict(Verdicts& verdicts, const SpellDictionary& dictionary,
                    const std::string& word) {
  if (auto it = verdicts.find(word); it != verdicts.end()) return it->second;
  const bool ok = dictionary.check(word);
  if (verdicts.size() < SpellingContext::kMaxVerdicts) verdicts.emplace(word, ok);
  return ok;
}

bool verdict(SpellingContext& context, const std::string& word) {
  if (!context.shared) return cached_verdict(context.verdicts, *context.dictionary, word);
  auto& shard = context.shared->of(word);
  {
    std::lock_guard lock(shard.mu);
    if (auto it = shard.verdicts.find(word); it != shard.verdicts.end()) return it->second;
  }
  // Checked outside the shard's lock: two threads may check one new word at
  // once, and get the same verdict.
  const bool ok = context.dictionary->check(word);
  std::lock_guard lock(shard.mu);
  if (shard.verdicts.size() < SpellingContext::kMaxVerdicts / SharedVerdicts::kShards) shard.verdicts.emplace(word, ok);
  return ok;
}

}  // namespace

struct SpellDictionary::Impl {
  Hunspell hunspell;
  mutable std::mutex mu;  // Hunspell keeps scratch state while it checks
  Impl(const char* aff, const char* dic) : hunspell(aff, dic) {}
};

SpellDictionary::SpellDictionary(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SpellDictionary::~SpellDictionary() = default;

core::Result<std::unique_ptr<SpellDictionary>> SpellDictionary::load(std::string_view affix, std::string_view words) {
  if (affix.empty() || words.empty()) return core::unexpected(core::CoreError::other("empty dictionary text"));
  auto aff = MemoryFile::make("en_US.aff", affix);
  if (!aff) return core::unexpected(std::move(aff.error()));
  auto dic = MemoryFile::make("en_US.dic", words);
  if (!dic) return core::unexpected(std::move(dic.error()));
  auto impl = std::make_unique<Impl>(aff->path().c_str(), dic->path().c_str());
  // Hunspell reports nothing on a bad file; a checker without words knows no word.
  if (!impl->hunspell.spell(std::string("the"))) return core::unexpected(core::CoreError::other("the word list did not load"));
  return std::unique_ptr<SpellDictionary>(new SpellDictionary(std::move(impl)));
}

bool SpellDictionary::check(std::string_view word) const {
  std::lock_guard lock(impl_->mu);
  return impl_->hunspell.spell(std::string(word));
}

core::Result<std::unique_ptr<SpellDictionary>> load_spell_dictionary() {
  return SpellDictionary::load(embedded_en_us_aff(), embedded_en_us_dic());
}

const SpellDictionary* spell_dictionary() {
  static const std::unique_ptr<SpellDictionary> cell = [] {
    auto d = load_spell_dictionary();
    if (!d) {
      spdlog::warn("could not load the en_US dictionary: {}", d.error().display());
      return std::unique_ptr<SpellDictionary>();
    }
    return std::move(*d);
  }();
  return cell.get();
}

std::vector<std::string> find_misspellings(SpellingContext& context, std::string_view text, std::size_t limit) {
  std::vector<std::string> found;
  if (!context.dictionary || limit == 0) return found;
  const std::size_t n = text.size();
  const auto& space = ascii_space();
  std::size_t i = 0;
  while (i < n) {
    // One token: a run without white space, judged as it is passed.
    std::size_t start = n;
    while (i < n) {
      const std::size_t at = i;
      if (!space_at(text, i)) {
        start = at;
        break;
      }
    }
    if (start == n) break;
    i = start;
    std::size_t end = start;
    int letters = 0;
    bool may_hold = false, address = false;
    while (i < n) {
      const char c = text[i];
      if (const auto b = static_cast<unsigned char>(c); b < 0x80) {
        if (space[b]) break;
        ++i;
        if (c >= 'a' && c <= 'z') ++letters;
        else if (c == '\'') may_hold = true;
        else if (c == '@' || c == '/' || c == '_' || c == '\\') address = true;
      } else {
        const std::size_t at = i;
        if (space_at(text, i)) {
          i = at;
          break;
        }
        may_hold |= c == '\xE2';  // starts U+2019
      }
      end = i;
    }
    const std::string_view token = text.substr(start, end - start);
    // A checked word has at least three lower-case ASCII letters, or two
    // around an apostrophe: most tokens that hold none ("of", "a", "=", "2")
    // are passed over before they are looked up or segmented. So are mail
    // and web addresses, paths and identifiers ("://" holds a '/').
    if (!(may_hold || letters >= 3) || address || token.starts_with("www.")) continue;
    // Calls `take` with each checked word of the token that the dictionary
    // rejects, until it answers true.
    auto rejected = [&](auto&& take) {
      for (const auto& segment : core::words(token)) {
        std::string word = checkable(segment.text);
        if (!word.empty() && !verdict(context, word) && take(std::move(word))) return true;
      }
      return false;
    };
    // Only tokens of a few words repeat from page to page; a long one (a
    // hash, a blob) kept as a key would hold its bytes for the whole run.
    const bool keep = token.size() <= SpellingContext::kMaxCachedTokenBytes;
    auto cached = keep ? context.token_typos.find(token) : context.token_typos.end();
    if (cached == context.token_typos.end()) {
      if (!keep || context.token_typos.size() >= context.max_tokens) {
        // Not kept: the list may fill within the token, and the rest of it
        // is not read.
        if (rejected([&](std::string word) { return add_typo(found, std::move(word), limit); })) return found;
        continue;
      }
      std::vector<std::string> words;
      rejected([&](std::string word) {
        words.push_back(std::move(word));
        return false;
      });
      cached = context.token_typos.emplace(std::string(token), std::move(words)).first;
    }
    for (const auto& word : cached->second)
      if (add_typo(found, word, limit)) return found;
  }
  return found;
}

}  // namespace brinvalk::analysis::spelling
