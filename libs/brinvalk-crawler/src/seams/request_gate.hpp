#pragma once
// What a crawl's fetch slot does on the thread that sends a request.
namespace brinvalk::crawler {

class RequestGate {
 public:
  // Right before the request: blocks until it may go out, so that a request
  // that ends hands its turn straight to the next one.
  virtual void before_request() = 0;

 protected:
  ~RequestGate() = default;
};

}  // namespace brinvalk::crawler
