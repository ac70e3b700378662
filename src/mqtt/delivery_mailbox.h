#pragma once
// The tokens of deliveries the library's thread reported, for the session thread to
// take: the stores they settle are the session thread's alone.
#include <mutex>
#include <vector>

namespace fsulink::mqtt {

class DeliveryMailbox {
 public:
  void post(int token) {
    std::lock_guard<std::mutex> lock(mutex_);
    tokens_.push_back(token);
  }

  std::vector<int> take() {
    std::vector<int> taken;
    std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(tokens_);
    return taken;
  }

 private:
  std::mutex mutex_;
  std::vector<int> tokens_;
};

}  // namespace fsulink::mqtt
