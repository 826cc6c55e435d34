/*
 * Hands out zero-cost-to-track heap blocks and keeps a ledger of the live ones, with the size,
 * origin and serial of each under its address. Allocate enters a block and Free takes it out, so
 * what remains in the ledger was not given back; the destructor frees that remainder. A free of an
 * address the ledger lacks is counted and reported, and does not reach the C library.
 */
#include "standin/memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace standin {

namespace {

std::string During(const MemoryOrigin& origin) {
  if (origin.call.empty()) return "outside any call";
  return "during " + origin.call;
}

}  // namespace

std::string DescribeBlock(const LiveBlock& block) {
  std::ostringstream text;
  text << (block.origin.plugin.empty() ? "the host" : block.origin.plugin)
       << ": " << block.bytes << " byte(s) allocated " << During(block.origin);
  return text.str();
}

HostMemory::HostMemory(std::function<void(const std::string&)> reportError)
    : reportError_(std::move(reportError)) {}

HostMemory::~HostMemory() {
  for (auto& entry : live_) std::free(entry.first);
}

void* HostMemory::Allocate(size_t bytes, MemoryOrigin origin) {
  requests_.push_back(bytes);
  // The countdown fails one request and then rests at 0: after FailAllocation(3) two requests
  // pass, the third fails and the fourth passes again.
  if (failCountdown_ > 0 && --failCountdown_ == 0) return nullptr;
  if (bytes > kLargestBlock) return nullptr;
  // malloc(0) may return null, which would look like a failure, so an empty request takes one
  // byte.
  void* block = std::malloc(bytes ? bytes : 1);
  if (!block) return nullptr;
  std::memset(block, fill_, bytes);
  live_[block] = Entry{bytes, std::move(origin), requests_.size()};
  return block;
}

void HostMemory::Free(void* block, const MemoryOrigin& origin) {
  if (!block) return;
  auto found = live_.find(block);
  if (found == live_.end()) {
    ++badFrees_;
    std::ostringstream text;
    if (!origin.plugin.empty()) text << origin.plugin << ": ";
    text << "HostFree of a block that is not live (double or unknown free): "
         << block;
    if (!origin.call.empty()) text << ", " << During(origin);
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
  for (const auto& entry : live_) total += entry.second.bytes;
  return total;
}

std::vector<LiveBlock> HostMemory::LiveBlockList() const {
  std::vector<LiveBlock> blocks;
  for (const auto& [address, entry] : live_) {
    blocks.push_back({address, entry.bytes, entry.origin, entry.serial});
  }
  // Addresses say nothing about age; the serial, the number of requests up to that one, gives the
  // order of allocation.
  std::sort(blocks.begin(), blocks.end(),
            [](const LiveBlock& a, const LiveBlock& b) {
              return a.serial < b.serial;
            });
  return blocks;
}

}  // namespace standin
