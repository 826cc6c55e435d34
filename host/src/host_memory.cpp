/*
 * Serves host memory from malloc with guard bytes behind each block, and keeps enough about live
 * and freed blocks to say who allocated and who freed one when a free goes wrong. An allocation
 * enters its block in the live table; a free checks the guard, moves the entry to a bounded record
 * of freed blocks and releases the memory. The limit on held bytes is tested against the running
 * total that both of them keep up. Blocks still live at destruction are released without a report.
 */
#include "standin/host_memory.h"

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

HostMemory::HostMemory(std::function<void(const std::string&)> reportError,
                       std::function<void(const std::string&)> reportRefusal)
    : reportError_(std::move(reportError)),
      reportRefusal_(std::move(reportRefusal)) {}

HostMemory::~HostMemory() {
  for (auto& entry : live_) std::free(entry.first);
}

// Null comes back in three cases: the countdown of FailAllocation runs out, the limit would be
// passed, or malloc fails. Only the limit is reported. The request is noted first, so refused ones
// are in requests_ too.
void* HostMemory::Allocate(size_t bytes, MemoryOrigin origin) {
  requests_.push_back(bytes);
  if (failCountdown_ > 0 && --failCountdown_ == 0) return nullptr;
  // Refused before anything is taken or filled: the request costs nothing.
  if (liveBytes_ > mostHeld_ || bytes > mostHeld_ - liveBytes_) {
    if (reportRefusal_) {
      std::ostringstream text;
      text << (origin.plugin.empty() ? "the host" : origin.plugin)
           << ": HostAlloc of " << bytes << " byte(s) " << During(origin)
           << " refused (null): the plug-ins may hold " << (mostHeld_ >> 20)
           << " MiB of host memory together and hold " << liveBytes_
           << " byte(s) now";
      reportRefusal_(text.str());
    }
    return nullptr;
  }
  void* block = std::malloc(bytes + kGuardBytes);
  if (!block) return nullptr;
  std::memset(static_cast<uint8_t*>(block) + bytes, kGuardFill, kGuardBytes);
  // The address is new again: a free of it now frees this block.
  freed_.erase(block);
  // Fills the caller's bytes only; the guard behind them must keep kGuardFill, or Free would
  // report an overrun.
  std::memset(block, fill_, bytes);
  // The serial is the number of requests so far, this one included. Failed requests use up numbers
  // too: if the second of three fails, the live blocks have serials 1 and 3.
  live_[block] = Entry{bytes, std::move(origin), requests_.size()};
  liveBytes_ += bytes;
  return block;
}

// A free of an address that is not live is counted and reported, and never reaches std::free. A
// block with a damaged guard is reported but still freed.
void HostMemory::Free(void* block, const MemoryOrigin& origin) {
  if (!block) return;
  auto found = live_.find(block);
  if (found == live_.end()) {
    ++badFrees_;
    std::ostringstream text;
    if (!origin.plugin.empty()) text << origin.plugin << ": ";
    const auto freed = freed_.find(block);
    if (freed != freed_.end()) {
      const Freed& before = freed->second;
      text << "HostFree of a block already freed (a double free): " << block
           << ", " << During(origin) << "; its " << before.bytes
           << " byte(s) were allocated "
           << (before.allocated.plugin.empty() ||
                       before.allocated.plugin == origin.plugin
                   ? ""
                   : "by " + before.allocated.plugin + " ")
           << During(before.allocated) << " and freed " << During(before.freed);
      reportError_(text.str());
      return;
    }
    text << "HostFree of a block that is not live (double or unknown free): "
         << block;
    if (!origin.call.empty()) text << ", " << During(origin);
    reportError_(text.str());
    return;
  }
  // The guard lies inside the block, so it has to be read before std::free below.
  if (!GuardIntact(block, found->second.bytes) && reportError_) {
    std::ostringstream text;
    if (!origin.plugin.empty()) text << origin.plugin << ": ";
    text << "HostFree of a block written past its end: " << block << ", "
         << During(origin) << "; its " << found->second.bytes
         << " byte(s) were allocated "
         << (found->second.origin.plugin.empty() ||
                     found->second.origin.plugin == origin.plugin
                 ? ""
                 : "by " + found->second.origin.plugin + " ")
         << During(found->second.origin);
    reportError_(text.str());
  }
  // Copies size and origin out of the live entry, so it must come before the erase; it also uses
  // frees_ as the order number before that is raised.
  RememberFreed(block, {found->second.bytes, found->second.origin, origin});
  std::free(block);
  liveBytes_ -= found->second.bytes;
  live_.erase(found);
  ++frees_;
}

// Keeps at most kFreedRemembered addresses: the ring holds them in order of freeing, the map holds
// their details. Once the ring is full, each new free overwrites the oldest slot.
void HostMemory::RememberFreed(void* block, Freed freed) {
  freed.order = frees_;
  if (freedRing_.size() < kFreedRemembered) {
    freedRing_.emplace_back(block, freed.order);
  } else {
    auto& [oldest, order] = freedRing_[freedNext_];
    // Forgotten unless the address was freed again since.
    const auto entry = freed_.find(oldest);
    // An address can be in the ring twice. If it was freed as number 0, allocated again and freed
    // as number 5, the slot with order 0 must not remove the map's entry, which now has order 5.
    if (entry != freed_.end() && entry->second.order == order) {
      freed_.erase(entry);
    }
    freedRing_[freedNext_] = {block, freed.order};
    freedNext_ = (freedNext_ + 1) % kFreedRemembered;
  }
  freed_[block] = std::move(freed);
}

bool HostMemory::GuardIntact(const void* block, size_t bytes) {
  const auto* guard = static_cast<const uint8_t*>(block) + bytes;
  return std::all_of(guard, guard + kGuardBytes,
                     [](uint8_t byte) { return byte == kGuardFill; });
}

std::vector<LiveBlock> HostMemory::OverrunBlocks() const {
  std::vector<LiveBlock> overrun;
  for (const LiveBlock& block : LiveBlockList()) {
    if (!GuardIntact(block.address, block.bytes)) overrun.push_back(block);
  }
  return overrun;
}

// With nth 3 the next two requests go on and the third gets null; the countdown then rests at 0
// and later requests are served. Zero or less fails nothing.
void HostMemory::FailAllocation(int nth) { failCountdown_ = nth; }

std::vector<LiveBlock> HostMemory::LiveBlockList() const {
  std::vector<LiveBlock> blocks;
  for (const auto& [address, entry] : live_) {
    blocks.push_back({address, entry.bytes, entry.origin, entry.serial});
  }
  // The live table is keyed by address, so the sort by serial is what puts the blocks in the order
  // they were requested.
  std::sort(blocks.begin(), blocks.end(),
            [](const LiveBlock& a, const LiveBlock& b) {
              return a.serial < b.serial;
            });
  return blocks;
}

}  // namespace standin
