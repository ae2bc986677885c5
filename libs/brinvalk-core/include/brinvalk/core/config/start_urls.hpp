#pragma once
// The start URLs of a crawl configuration. A list-mode crawl's are its list,
// up to millions of URLs, and its configuration is copied by each part that
// crawls (the store, the engine, the HTTP client, the URL rules): copies
// share one list, and a copy that is changed takes its own first.
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace brinvalk::core {

class StartUrls {
 public:
  using value_type = std::string;
  using size_type = std::size_t;
  using const_iterator = std::vector<std::string>::const_iterator;
  using iterator = const_iterator;

  StartUrls() = default;
  StartUrls(std::vector<std::string> urls) { assign(std::move(urls)); }  // NOLINT: stands for the vector it was
  StartUrls(std::initializer_list<std::string> urls) : StartUrls(std::vector<std::string>(urls)) {}
  template <class It>
  StartUrls(It first, It last) : StartUrls(std::vector<std::string>(first, last)) {}
  StartUrls& operator=(std::vector<std::string> urls) {
    assign(std::move(urls));
    return *this;
  }
  StartUrls& operator=(std::initializer_list<std::string> urls) { return *this = std::vector<std::string>(urls); }

  const std::vector<std::string>& vector() const { return urls_ ? *urls_ : empty_list(); }
  operator const std::vector<std::string>&() const { return vector(); }  // NOLINT: read like the vector

  bool empty() const { return vector().empty(); }
  size_type size() const { return vector().size(); }
  const std::string& front() const { return vector().front(); }
  const std::string& back() const { return vector().back(); }
  const std::string& operator[](size_type i) const { return vector()[i]; }
  const std::string& at(size_type i) const { return vector().at(i); }
  const std::string* data() const { return vector().data(); }
  const_iterator begin() const { return vector().begin(); }
  const_iterator end() const { return vector().end(); }

  // The list to change: this copy's own.
  std::vector<std::string>& edit() {
    if (!urls_) urls_ = std::make_shared<std::vector<std::string>>();
    else if (urls_.use_count() > 1) urls_ = std::make_shared<std::vector<std::string>>(*urls_);
    return *urls_;
  }
  void assign(std::vector<std::string> urls) {
    if (urls.empty()) urls_.reset();
    else urls_ = std::make_shared<std::vector<std::string>>(std::move(urls));
  }
  template <class It>
  void assign(It first, It last) {
    assign(std::vector<std::string>(first, last));
  }
  void clear() { urls_.reset(); }
  void push_back(std::string url) { edit().push_back(std::move(url)); }
  template <class... A>
  std::string& emplace_back(A&&... a) {
    return edit().emplace_back(std::forward<A>(a)...);
  }

  friend bool operator==(const StartUrls& a, const StartUrls& b) {
    return a.urls_ == b.urls_ || a.vector() == b.vector();
  }
  friend bool operator==(const StartUrls& a, const std::vector<std::string>& b) { return a.vector() == b; }

 private:
  static const std::vector<std::string>& empty_list() {
    static const std::vector<std::string> none;
    return none;
  }
  std::shared_ptr<std::vector<std::string>> urls_;
};

}  // namespace brinvalk::core
