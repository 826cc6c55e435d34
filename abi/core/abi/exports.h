// The five exports every plug-in carries, resolved by the host by their plain
// names, and the constants they exchange.
//
// Start order: DLLInitPrivate (the service table and a reference number),
// then DLLInit (the callback record, the identification record and the type
// list); DLLKill last. DLLGetSDKVersion and DLLGetReferenceNumber may be
// called at any time.
#pragma once

#include "abi/records.h"

// One word of the callback record or of the service table; cast to the
// signature of its index before calling.
using FunctionWord = void (*)(void);

// DLLInitPrivate's table: the host's table is valid only during the call, so
// the plug-in copies its first 537 or 547 words (its own setting).
inline constexpr int kShortServiceTable = 537;
inline constexpr int kLongServiceTable = 547;

// The five exports, resolved by the host by their plain names.
extern "C" {
using DLLInitPrivateFn = int (*)(FunctionWord* table, int referenceNumber);
using DLLInitFn = int (*)(FunctionWord* callbacks, PluginInfo* info,
                          void* typeList);
using DLLGetSDKVersionFn = int (*)(void);
using DLLGetReferenceNumberFn = int (*)(void);
using DLLKillFn = void (*)(void);
}

inline constexpr int kSdkVersion = 200;
inline constexpr int kPluginInfoVersion = 100;
