// The child's last words: when a plug-in crashes the child, a handler
// writes which call was running into the result file before the process
// ends, so that the parent can say more than "it died".
#pragma once

#include <cstdio>

namespace standin::validate {

// Installs the handlers; crash lines go to `result` (kept open by the
// caller until the process ends).
void InstallCrashGuard(std::FILE* result);

// The call into the plug-in that is about to run ("ObjectTimeSlice"); a
// string that lives as long as the program.
void SetCurrentCall(const char* call);
const char* CurrentCall();

// Marks the stretch of a check that is running ("allocation 3 failing"),
// written at once to the result file so that a hang can be placed too.
void NotePhase(const char* text);

}  // namespace standin::validate
