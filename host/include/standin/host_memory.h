// Host memory behind HostAlloc and HostFree, with accounting.
//
// New blocks are filled with kFreshFill (host memory may arrive uncleared),
// every request is recorded, a chosen allocation can be made to fail, and a
// free of an unknown or already freed block is reported instead of done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace standin {

class HostMemory {
 public:
  static constexpr uint8_t kFreshFill = 0xA5;
  // Requests above this are refused with null, as a real host runs out.
  static constexpr size_t kLargestBlock = size_t{256} << 20;

  explicit HostMemory(std::function<void(const std::string&)> reportError);
  ~HostMemory();
  HostMemory(const HostMemory&) = delete;
  HostMemory& operator=(const HostMemory&) = delete;

  void* Allocate(size_t bytes);
  void Free(void* block);

  // The nth allocation from now (1 = the next one) returns null.
  void FailAllocation(int nth);

  size_t LiveBlocks() const { return live_.size(); }
  size_t LiveBytes() const;
  const std::vector<size_t>& Requests() const { return requests_; }
  size_t AllocationCount() const { return requests_.size(); }
  size_t FreeCount() const { return frees_; }

 private:
  std::function<void(const std::string&)> reportError_;
  std::map<void*, size_t> live_;
  std::vector<size_t> requests_;
  size_t frees_ = 0;
  int failCountdown_ = 0;
};

}  // namespace standin
