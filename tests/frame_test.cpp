// The frame as every deliverable carries it, checked through the exports.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "abi/service_table.h"
#include "support/deliverables.h"
#include "support/harness.h"
#include "support/param_names.h"
#include "support/services.h"

namespace testing_support {
namespace {

class FrameTest : public HostTest,
                  public ::testing::WithParamInterface<Deliverable> {
 protected:
  const Deliverable& deliverable() const { return GetParam(); }
};

// Gives each callback word its own non-null marker, for example word 3 becomes 0x7003, so an
// untouched word differs from one that was written or set to null. The markers are only compared,
// never called.
FunctionWord Sentinel(int word) {
  return reinterpret_cast<FunctionWord>(static_cast<uintptr_t>(0x7000 + word));
}

TEST_P(FrameTest, ReferenceNumberAndVersionThroughTheExports) {
  standin::LoadedPlugin* plugin = host.Open(deliverable().name);
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->sdkVersion(), 200);
  // Before a table is handed over the number reads 0, so the 41 seen later must come from the
  // call.
  EXPECT_EQ(plugin->referenceNumber(), 0);

  // The host's array need only live for the call: hand over an exact-length
  // heap copy (ASan catches a read past it) and destroy it at once.
  auto table = std::make_unique<FunctionWord[]>(deliverable().tableWords);
  std::memcpy(table.get(), host.Services().data(),
              deliverable().tableWords * sizeof(FunctionWord));
  EXPECT_EQ(plugin->initPrivate(table.get(), 41), 41);
  table.reset();
  EXPECT_EQ(plugin->referenceNumber(), 41);

  // A second call replaces the number and the table.
  EXPECT_EQ(host.InitPrivate(*plugin), plugin->assignedReference);
  EXPECT_EQ(plugin->referenceNumber(), plugin->assignedReference);
  EXPECT_EQ(host.Init(*plugin), 1);
  EXPECT_EQ(plugin->sdkVersion(), 200);
  // A type of 0 marks a deliverable that registers no object type, so there is nothing to look up.
  if (deliverable().type != 0) {
    EXPECT_EQ(host.RegisteredFor(deliverable().family, deliverable().type),
              plugin);
  }
}

TEST_P(FrameTest, InitFillsInfoWritesOnlyItsCallbacksAndRegistersLast) {
  standin::LoadedPlugin* plugin = host.Open(deliverable().name);
  ASSERT_NE(plugin, nullptr);
  host.InitPrivate(*plugin);

  std::array<FunctionWord, standin::kHostCallbackWords> prefill;
  for (int word = 0; word < standin::kHostCallbackWords; ++word) {
    prefill[word] = Sentinel(word);
  }
  // Drops the calls recorded so far, so the last call found below belongs to Init.
  host.ClearCalls();
  EXPECT_EQ(host.Init(*plugin, &prefill), 1);

  for (int word = 0; word < standin::kHostCallbackWords; ++word) {
    if (deliverable().callbackWords.count(word)) {
      EXPECT_NE(plugin->callbacks[word], Sentinel(word)) << "word " << word;
      EXPECT_NE(plugin->callbacks[word], nullptr) << "word " << word;
    } else {
      EXPECT_EQ(plugin->callbacks[word], Sentinel(word)) << "word " << word;
    }
  }

  const PluginInfo& info = plugin->info;
  EXPECT_EQ(info.version, 100);
  for (const char* text :
       {info.name, info.maker, info.author, info.release, info.contact}) {
    // The bound keeps the scan inside 128 bytes. A text without a terminator there yields 128 and
    // fails the second check, so accepted lengths are 1 to 127.
    EXPECT_GT(strnlen(text, 128), 0u);
    EXPECT_LT(strnlen(text, 128), 128u) << "text is terminated";
  }

  if (deliverable().type != 0) {
    // Must stop the test on failure, since back() on an empty list is undefined.
    ASSERT_FALSE(host.Calls().empty());
    EXPECT_EQ(host.Calls().back().slot, slots::kRegisterObjectType);
    ASSERT_EQ(host.Registrations().size(), 1u);
    EXPECT_EQ(host.Registrations().begin()->first,
              std::make_pair(deliverable().family, deliverable().type));
  } else {
    EXPECT_TRUE(host.Registrations().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Deliverables, FrameTest,
                         ::testing::ValuesIn(kDeliverables), ByName());

// The object callbacks, for the deliverables that register an object type.
class FrameObjectTest : public FrameTest {};

TEST_P(FrameObjectTest, ForeignTagsCreateNothing) {
  standin::LoadedPlugin& plugin = Load(deliverable().name);
  auto create = plugin.Callback<ObjectCreateFn>(kObjectCreate);
  ASSERT_NE(create, nullptr);
  // Picks a family that differs from the deliverable's own, so that the first pair below is wrong
  // in its family alone.
  const Tag otherFamily = deliverable().family == tags::kSubsystem
                              ? tags::kGauge
                              : tags::kSubsystem;
  const Tag otherType = MakeTag("zzzz");
  const size_t allocations = host.Memory().AllocationCount();
  host.ClearCalls();
  for (auto [family, type] : {std::pair{otherFamily, deliverable().type},
                              std::pair{deliverable().family, otherType},
                              std::pair{Tag{0}, Tag{0}}}) {
    // An arbitrary non-null address that is never followed. If create stored even null in the
    // handle, the comparison would fail.
    auto* untouched = reinterpret_cast<HostObject*>(uintptr_t{0x1234});
    HostObject* handle = untouched;
    host.CallInto(plugin, [&] { create(family, type, &handle); });
    EXPECT_EQ(handle, untouched);
  }
  EXPECT_TRUE(host.Calls().empty());
  EXPECT_EQ(host.Memory().AllocationCount(), allocations);
}

TEST_P(FrameObjectTest, CreateAndDestroyBalanceInHostMemory) {
  Load(deliverable().name);
  const size_t before = host.Memory().LiveBlocks();
  HostObject* first =
      host.CreateObject(deliverable().family, deliverable().type);
  HostObject* second =
      host.CreateObject(deliverable().family, deliverable().type);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first->instance, nullptr);
  EXPECT_NE(first->instance, second->instance);
  EXPECT_EQ(host.Memory().LiveBlocks(), before + 2);
  EXPECT_EQ(host.Memory().Requests().back(), deliverable().instanceBytes);

  // Saved before destruction, because some deliverables clear the word. Afterwards it is only
  // compared, as its block has been freed.
  void* const firstInstance = first->instance;
  host.DestroyObject(first);
  host.DestroyObject(second);
  EXPECT_EQ(host.Memory().LiveBlocks(), before);
  EXPECT_EQ(first->instance,
            deliverable().destroyClearsInstanceWord ? nullptr : firstInstance);
}

HostObject* NoObject(int) { return nullptr; }

TEST_P(FrameObjectTest,
       NullFromCreatePluginObjectStoresNullAndAllocatesNothing) {
  // The stub goes in before Load, so the plug-in receives it with its services.
  ReplaceService<slots::kCreatePluginObject>(host, &NoObject);
  Load(deliverable().name);
  const size_t allocations = host.Memory().AllocationCount();
  EXPECT_EQ(host.CreateObject(deliverable().family, deliverable().type),
            nullptr);
  EXPECT_EQ(host.Memory().AllocationCount(), allocations);
}

TEST_P(FrameObjectTest, NullFromHostAllocLeavesTheObjectWithoutInstance) {
  Load(deliverable().name);
  const size_t live = host.Memory().LiveBlocks();
  // Armed after Load, so the allocation refused is the one for the instance.
  host.Memory().FailAllocation(1);
  HostObject* object =
      host.CreateObject(deliverable().family, deliverable().type);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->instance, nullptr);
  // An unchanged count after destruction shows that no free is made for the null instance.
  const size_t frees = host.Memory().FreeCount();
  host.DestroyObject(object);
  EXPECT_EQ(host.Memory().FreeCount(), frees);
  EXPECT_EQ(host.Memory().LiveBlocks(), live);
}

// Takes only deliverables with an object type, so these tests need no check for type 0. The tests
// of the base fixture are not repeated here, since they belong to their own suite.
INSTANTIATE_TEST_SUITE_P(Deliverables, FrameObjectTest,
                         ::testing::ValuesIn(ObjectDeliverables()), ByName());

}  // namespace
}  // namespace testing_support
