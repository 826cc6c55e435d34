// Words for the numbers the simulator passes, where the host knows them:
// what a person reads beside the code in pictures and messages.
#pragma once

#include <string>

namespace standin {

// "C" for 67, "F1" for 112, "space" for 32; "" for a code without a name.
std::string KeyName(int virtualKey);
// "key 67 (C)", or "key 300" when the code has no name.
std::string KeyText(int virtualKey);
// "COM" for 1, "ADF" for 64, "transponder" for 8; "" for another kind.
std::string RadioName(int kind);
// "COM (1)", or "radio 5" for a kind the host does not know.
std::string RadioText(int kind);
// "slot 6, SendDataMessage", or "slot 100" for a slot no service is listed
// in (the names are the service table's, abi/service_table.h).
std::string SlotText(int slot);
// "left click" for kind 1, "right click" for 2, "click kind 3" otherwise.
std::string ClickText(int kind);

}  // namespace standin
