#include "standin/host_memory.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace standin {

HostMemory::HostMemory(std::function<void(const std::string&)> reportError)
    : reportError_(std::move(reportError)) {}

HostMemory::~HostMemory() {
  for (auto& [block, bytes] : live_) std::free(block);
}

void* HostMemory::Allocate(size_t bytes) {
  requests_.push_back(bytes);
  if (failCountdown_ > 0 && --failCountdown_ == 0) return nullptr;
  if (bytes > kLargestBlock) return nullptr;
  void* block = std::malloc(bytes ? bytes : 1);
  if (!block) return nullptr;
  std::memset(block, kFreshFill, bytes);
  live_[block] = bytes;
  return block;
}

void HostMemory::Free(void* block) {
  if (!block) return;
  auto found = live_.find(block);
  if (found == live_.end()) {
    std::ostringstream text;
    text << "HostFree of a block that is not live (double or unknown free): "
         << block;
    reportError_(text.str());
    return;
  }
  std::free(block);
  live_.erase(found);
  ++frees_;
}

void HostMemory::FailAllocation(int nth) { failCountdown_ = nth; }

size_t HostMemory::LiveBytes() const {
  size_t total = 0;
  for (const auto& entry : live_) total += entry.second;
  return total;
}

}  // namespace standin
