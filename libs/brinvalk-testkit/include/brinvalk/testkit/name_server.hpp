#pragma once
// A DNS name server on 127.0.0.1 (UDP, a free port) for tests of the name
// lookups: it answers A queries of the names it knows with their IPv4
// address, says "no such name" for others, and a test's rule may make it
// drop a query or deny a known name, query by query.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace brinvalk::testkit {

class NameServer {
 public:
  enum class Reply { Answer, NoSuchName, Silent };
  // Called for every query: the name, the query type (1 for A) and how many
  // times that name and type were asked, this time included.
  using Rule = std::function<Reply(const std::string& name, std::uint16_t type, int times)>;

  explicit NameServer(std::map<std::string, std::string> addresses = {});
  ~NameServer();
  NameServer(const NameServer&) = delete;
  NameServer& operator=(const NameServer&) = delete;

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Replaces the rule; without one, known names are answered.
  void set_rule(Rule rule);
  int asked(const std::string& name, std::uint16_t type);

  static constexpr std::uint16_t kTypeA = 1;

 private:
  void serve();

  std::map<std::string, std::string> addresses_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  Rule rule_;
  std::map<std::pair<std::string, std::uint16_t>, int> asked_;
  std::thread thread_;
};

}  // namespace brinvalk::testkit
