// A small plug-in of this host: one "subs" type whose objects count their
// time slices and publish the count. Built as is it passes every check of
// `standin validate`; built with FAULT_<NAME> defined it has exactly that
// fault, for the validator to catch; built with COUNT_BY_TWO it is a
// rebuilt plug-in that counts by two. It reaches the host's services by slot
// itself, as a plug-in without our frame would.
#include <cstring>

#include "abi/callbacks.h"
#include "abi/exports.h"
#include "abi/records.h"
#include "abi/service_table.h"

#if defined(FAULT_STAYS_LOADED)
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#endif

#if defined(FAULT_HANGS_IN_INIT)
#include <chrono>
#include <thread>
#endif

#if defined(FAULT_THROWS_IN_SLICE)
#include <stdexcept>
#endif

#if defined(FAULT_FLOODS_STDERR)
#include <cstdio>
#include <cstdlib>
#endif

// An endless loop or a crash that also leaves a process behind.
#if defined(FAULT_LOOPS_LEAVING_PROCESS)
#define FAULT_ENDLESS_LOOP
#define FAULT_LEAVES_PROCESS
#endif
#if defined(FAULT_LOOPS_LEAVING_ORPHAN)
#define FAULT_ENDLESS_LOOP
#define FAULT_LEAVES_ORPHAN
#endif
#if defined(FAULT_CRASHES_LEAVING_ORPHAN)
#define FAULT_CRASH_IN_SLICE
#define FAULT_LEAVES_ORPHAN
#endif

#if defined(FAULT_LEAVES_PROCESS) || defined(FAULT_LEAVES_SESSION) || \
    defined(FAULT_LEAVES_ORPHAN) || defined(FAULT_LEAVES_ORPHAN_ON_KILL)
#define LEAVES_A_PROCESS
#endif

#if defined(LEAVES_A_PROCESS) && !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#endif

#if defined(_WIN32)
#define PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

constexpr Tag kType = MakeTag("tstc");
constexpr Tag kTick = MakeTag("tick");
constexpr Tag kLabel = MakeTag("labl");
// A rebuilt plug-in differs from the first build in what it does.
#if defined(COUNT_BY_TWO)
constexpr int kCountStep = 2;
#else
constexpr int kCountStep = 1;
#endif

FunctionWord services[kLongServiceTable];
FunctionWord* hostTable;  // kept only to show the fault of using it later
int referenceNumber;
void* moduleBlock;   // taken in DLLInit, given back in DLLKill
DataMessage query;   // "getd" "tick": the answer gates the count
DataMessage report;  // "setd" "tstc": the count

template <int Slot>
typename slots::ServiceSlot<Slot>::Fn Service() {
  return reinterpret_cast<typename slots::ServiceSlot<Slot>::Fn>(
      services[Slot]);
}

// An object's instance: its count, then the label its definition gives.
struct Instance {
  DataMessage count;
  char label[16];
};

void ObjectCreate(Tag family, Tag type, HostObject** handleWord) {
#if !defined(FAULT_CLAIMS_FOREIGN_TAGS)
  if (family != tags::kSubsystem || type != kType) return;
#else
  (void)family;
  (void)type;
#endif
  HostObject* object = Service<slots::kCreatePluginObject>()(referenceNumber);
  *handleWord = object;
  if (!object) return;
  auto* count =
      static_cast<DataMessage*>(Service<slots::kHostAlloc>()(sizeof(Instance)));
  object->instance = count;
#if defined(FAULT_NULL_UNCHECKED)
  std::memset(count, 0, sizeof *count);
#else
#if !defined(FAULT_DIRTY_MEMORY)
  if (count) std::memset(count, 0, sizeof *count);
#endif
#endif
#if defined(FAULT_LEAK)
  Service<slots::kHostAlloc>()(24);
#endif
}

int ReadTag(HostObject* object, void* stream, Tag tag) {
  if (tag != kLabel) return 0;
  auto* instance = static_cast<Instance*>(object->instance);
  if (!instance) return 1;
#if defined(FAULT_MISHANDLES_OWN_TAGS)
  // Reads its label into a field half the room it claims.
  const int room = 2 * static_cast<int>(sizeof instance->label);
#else
  const int room = static_cast<int>(sizeof instance->label);
#endif
  Service<slots::kReadString>()(instance->label, room, stream);
  return 1;
}

void ObjectDestroy(HostObject* object) {
  if (object->instance) Service<slots::kHostFree>()(object->instance);
}

void ObjectReset(HostObject*) {
  std::memset(&query, 0, sizeof query);
  std::memset(&report, 0, sizeof report);
}

void ObjectTimeSlice(HostObject* object, float) {
  auto* count = static_cast<DataMessage*>(object->instance);
  if (!count) return;
  query.id = tags::kGetData;
  query.dataTag = kTick;
  query.receiver = tags::kIndicators;
  auto send = Service<slots::kSendDataMessage>();
#if defined(FAULT_HOST_TABLE_AFTER_INIT)
  send =
      reinterpret_cast<SendDataMessageFn>(hostTable[slots::kSendDataMessage]);
#endif
  send(&query);
#if defined(FAULT_ENDLESS_LOOP)
  // Waits for an answer that may never come.
  while (ReadIntValue(query) == 0) send(&query);
#endif
#if defined(FAULT_THROWS_IN_SLICE)
  // A C++ exception out of a C callback: the host must not let it end the
  // program unannounced.
  static int throwingSlices;
  if (++throwingSlices == 10) throw std::runtime_error("a plug-in's own fault");
#endif
#if defined(FAULT_CRASH_IN_SLICE)
  static int slices;
  if (++slices == 3) *static_cast<volatile int*>(nullptr) = 1;
#endif
#if defined(FAULT_FLOODS_STDERR)
  // 16 MiB of complaint, then an end without a verdict.
  static int floodSlices;
  if (++floodSlices == 3) {
    static char lines[64 * 1024];
    for (size_t at = 0; at + 64 <= sizeof lines; at += 64) {
      std::memset(lines + at, 'x', 63);
      lines[at + 63] = '\n';
    }
    for (int block = 0; block < 256; ++block) {
      std::fwrite(lines, 1, sizeof lines, stderr);
    }
    std::fputs("the last words of a flood\n", stderr);
    std::fflush(stderr);
    std::_Exit(3);
  }
#endif
#if defined(FAULT_ALLOCATES_IN_SLICE)
  if (void* scratch = Service<slots::kHostAlloc>()(32)) {
    Service<slots::kHostFree>()(scratch);
  }
#endif
#if defined(FAULT_UNPROVIDED_SLOT)
  services[100]();
#endif
  if (ReadIntValue(query) == 0) return;
  WriteIntValue(*count, ReadIntValue(*count) + kCountStep);
  report.id = tags::kSetData;
  report.dataTag = kType;
  report.dataType = tags::kInt;
  WriteIntValue(report, ReadIntValue(*count));
  report.receiver = tags::kIndicators;
  send(&report);
}

#if defined(FAULT_LEAK_ON_UNKNOWN_KEY)
void DllKeyEvent(int keyCode) {
  // Keeps a key it does not know for later, and never looks at it again.
  if (keyCode < 0 || keyCode > 255) Service<slots::kHostAlloc>()(8);
}
#endif

#if defined(LEAVES_A_PROCESS)
// Where the process left behind goes: it stays in the check's process
// group, moves to a session of its own (setsid), or does that as an orphan
// whose parent has exited, so that the system hands it to another parent.
enum class Leaving { kInGroup, kInOwnSession, kAsOrphan };

// Starts a process that sleeps long after the check, and notes its id in
// the file $KX9_LEFT_PROCESSES names, for the test to look for. It is noted
// once it has gone where it goes.
void LeaveProcess(Leaving how) {
#if !defined(_WIN32)
  int said[2];
  if (pipe(said) != 0) return;
  const pid_t child = fork();
  if (child == 0) {
    close(said[0]);
    if (how == Leaving::kAsOrphan && fork() != 0) _exit(0);
    if (how != Leaving::kInGroup) setsid();
    const pid_t self = getpid();
    if (write(said[1], &self, sizeof self) != sizeof self) _exit(1);
    close(said[1]);
    sleep(300);
    _exit(0);
  }
  close(said[1]);
  pid_t left = -1;
  if (child > 0 && read(said[0], &left, sizeof left) != sizeof left) left = -1;
  close(said[0]);
  if (child > 0 && how == Leaving::kAsOrphan) waitpid(child, nullptr, 0);
  if (left <= 0) return;
  if (const char* list = std::getenv("KX9_LEFT_PROCESSES")) {
    if (std::FILE* file = std::fopen(list, "a")) {
      std::fprintf(file, "%d\n", static_cast<int>(left));
      std::fclose(file);
    }
  }
#else
  (void)how;
#endif
}
#endif

#if defined(FAULT_STAYS_LOADED)
// Takes a reference to its own library and never gives it back, so that
// unloading leaves it, and its variables, in place for the next load.
void KeepOwnLibrary() {
#if defined(_WIN32)
  HMODULE self = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     reinterpret_cast<LPCSTR>(&KeepOwnLibrary), &self);
#else
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&KeepOwnLibrary), &self)) {
    dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  }
#endif
}
#endif

template <typename Function>
FunctionWord Word(Function function) {
  return reinterpret_cast<FunctionWord>(function);
}

}  // namespace

PLUGIN_EXPORT int DLLInitPrivate(FunctionWord* table, int reference) {
  std::memcpy(services, table, sizeof services);
  hostTable = table;
  referenceNumber = reference;
  return reference;
}

PLUGIN_EXPORT int DLLInit(FunctionWord* callbacks, PluginInfo* info,
                          void* typeList) {
  const char* texts[] = {"Faulty", "Tests", "Tests", "1.0", "nobody"};
  char* fields[] = {info->name, info->maker, info->author, info->release,
                    info->contact};
  for (int i = 0; i < 5; ++i) std::strcpy(fields[i], texts[i]);
#if defined(FAULT_UNTERMINATED_NAME)
  std::memset(info->name, 'x', sizeof info->name);
#endif
  info->version = kPluginInfoVersion;
#if defined(FAULT_CRASHES_IN_INIT)
  *static_cast<volatile int*>(nullptr) = 1;
#endif
#if defined(FAULT_HANGS_IN_INIT)
  // Never returns, without keeping a core busy.
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
#endif
#if defined(FAULT_LEAVES_PROCESS)
  LeaveProcess(Leaving::kInGroup);
#endif
#if defined(FAULT_LEAVES_SESSION)
  LeaveProcess(Leaving::kInOwnSession);
#endif
#if defined(FAULT_LEAVES_ORPHAN)
  LeaveProcess(Leaving::kAsOrphan);
#endif
  callbacks[kObjectCreate] = Word(&ObjectCreate);
  callbacks[kObjectDestroy] = Word(&ObjectDestroy);
  callbacks[kObjectReset] = Word(&ObjectReset);
  callbacks[kObjectTimeSlice] = Word(&ObjectTimeSlice);
  callbacks[kReadTag] = Word(&ReadTag);
#if defined(FAULT_LEAK_ON_UNKNOWN_KEY)
  callbacks[kDllKeyEvent] = Word(&DllKeyEvent);
#endif
#if defined(FAULT_STAYS_LOADED)
  KeepOwnLibrary();
  // Its block is taken once per load, it believes.
  if (!moduleBlock) moduleBlock = Service<slots::kHostAlloc>()(16);
#elif !defined(FAULT_SERVICE_AFTER_REGISTERING)
  moduleBlock = Service<slots::kHostAlloc>()(16);
#endif
  Service<slots::kRegisterObjectType>()(typeList, tags::kSubsystem, kType);
#if defined(FAULT_SERVICE_AFTER_REGISTERING)
  moduleBlock = Service<slots::kHostAlloc>()(16);
#endif
#if defined(FAULT_INIT_RETURNS_0)
  return 0;
#else
  return 1;
#endif
}

PLUGIN_EXPORT int DLLGetSDKVersion() {
#if defined(FAULT_WRONG_SDK_VERSION)
  return 199;
#else
  return kSdkVersion;
#endif
}

PLUGIN_EXPORT int DLLGetReferenceNumber() {
#if defined(FAULT_WRONG_REFERENCE)
  return 1;
#else
  return referenceNumber;
#endif
}

#if !defined(FAULT_MISSING_EXPORT)
PLUGIN_EXPORT void DLLKill() {
  Service<slots::kHostFree>()(moduleBlock);
#if defined(FAULT_DOUBLE_FREE)
  Service<slots::kHostFree>()(moduleBlock);
#endif
#if !defined(FAULT_STAYS_LOADED)
  moduleBlock = nullptr;
#endif
#if defined(FAULT_LEAVES_ORPHAN_ON_KILL)
  LeaveProcess(Leaving::kAsOrphan);
#endif
}
#endif
