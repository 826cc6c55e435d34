// Host memory behind HostAlloc and HostFree, with accounting.
//
// New blocks are filled with a fill byte (host memory may arrive uncleared),
// every request is recorded, a chosen allocation can be made to fail, and a
// free of an unknown or already freed block is reported instead of done.
// What the plug-ins hold together is bounded, as in the simulator's 32-bit
// process: a request beyond it is refused with null and reported, so that a
// count read from a file costs no more than the bound.
// Each block remembers the plug-in and the call during which it was taken,
// so that a leak can say whose it is. A few guard bytes follow each block,
// so that a write past its end is found when it is freed, or on asking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace standin {

// Who was running when a block was taken or freed: the plug-in and the
// export or callback of it that the host had called ("ObjectCreate").
struct MemoryOrigin {
  std::string plugin;
  std::string call;
};

struct LiveBlock {
  const void* address;
  size_t bytes;
  MemoryOrigin origin;
  size_t serial;  // 1 for the first allocation of the host's life
};

// "fxspawner: 48 bytes allocated during ObjectCreate"
std::string DescribeBlock(const LiveBlock& block);

class HostMemory {
 public:
  static constexpr uint8_t kFreshFill = 0xA5;
  // What the bytes after each block hold until something writes past it.
  static constexpr uint8_t kGuardFill = 0xFD;
  static constexpr size_t kGuardBytes = 16;
  // The bytes all live blocks may hold together; a request that would pass
  // it is refused with null, as a real host runs out.
  static constexpr size_t kMostHeld = size_t{64} << 20;

  // reportError is told of bad frees, reportRefusal of refused requests.
  explicit HostMemory(
      std::function<void(const std::string&)> reportError,
      std::function<void(const std::string&)> reportRefusal = nullptr);
  ~HostMemory();
  HostMemory(const HostMemory&) = delete;
  HostMemory& operator=(const HostMemory&) = delete;

  void* Allocate(size_t bytes, MemoryOrigin origin = {});
  void Free(void* block, const MemoryOrigin& origin = {});

  // The nth allocation from now (1 = the next one) returns null.
  void FailAllocation(int nth);
  // The byte new blocks are filled with (kFreshFill unless changed).
  void SetFreshFill(uint8_t fill) { fill_ = fill; }
  // The bytes all live blocks may hold together (kMostHeld unless changed).
  void SetMostHeld(size_t bytes) { mostHeld_ = bytes; }

  size_t LiveBlocks() const { return live_.size(); }
  size_t LiveBytes() const { return liveBytes_; }
  // The blocks still held, oldest first.
  std::vector<LiveBlock> LiveBlockList() const;
  // The live blocks whose guard bytes were written, oldest first.
  std::vector<LiveBlock> OverrunBlocks() const;
  const std::vector<size_t>& Requests() const { return requests_; }
  size_t AllocationCount() const { return requests_.size(); }
  size_t FreeCount() const { return frees_; }
  // Frees of a block that was not live (double or unknown frees).
  size_t BadFreeCount() const { return badFrees_; }

 private:
  struct Entry {
    size_t bytes;
    MemoryOrigin origin;
    size_t serial;
  };
  std::function<void(const std::string&)> reportError_;
  std::function<void(const std::string&)> reportRefusal_;
  // A block freed, remembered so that a second free can say where it was
  // taken and first freed. The most recent kFreedRemembered only.
  struct Freed {
    size_t bytes;
    MemoryOrigin allocated;
    MemoryOrigin freed;
    size_t order = 0;  // which free it was, to tell a stale ring entry
  };
  static constexpr size_t kFreedRemembered = 4096;
  void RememberFreed(void* block, Freed freed);
  static bool GuardIntact(const void* block, size_t bytes);

  std::map<void*, Entry> live_;
  std::map<void*, Freed> freed_;
  // The frees remembered, as a ring: (block, order).
  std::vector<std::pair<void*, size_t>> freedRing_;
  size_t freedNext_ = 0;
  size_t liveBytes_ = 0;
  std::vector<size_t> requests_;
  size_t frees_ = 0;
  size_t badFrees_ = 0;
  int failCountdown_ = 0;
  uint8_t fill_ = kFreshFill;
  size_t mostHeld_ = kMostHeld;
};

}  // namespace standin
