/*
 * Turns numeric codes for keys, radios, clicks and service slots into text for people to read.
 * KeyName and RadioName give a bare name, or an empty string for a code they do not know; KeyText
 * and RadioText build on that and keep the number in view either way. No state is held.
 */
#include "standin/code_names.h"

#include "abi/radio.h"
#include "abi/service_table.h"

namespace standin {

std::string KeyName(int virtualKey) {
  // Virtual key codes for letters and digits equal their ASCII characters, capitals only, so the
  // code itself can be the name.
  if ((virtualKey >= 'A' && virtualKey <= 'Z') ||
      (virtualKey >= '0' && virtualKey <= '9')) {
    return std::string(1, static_cast<char>(virtualKey));
  }
  // A run of 24 function keys: 0x7B gives 0x7B - 0x70 + 1 = 12, so "F12".
  if (virtualKey >= 0x70 && virtualKey <= 0x87) {
    return "F" + std::to_string(virtualKey - 0x70 + 1);
  }
  if (virtualKey >= 0x60 && virtualKey <= 0x69) {
    return "keypad " + std::to_string(virtualKey - 0x60);
  }
  switch (virtualKey) {
    case 0x08:
      return "backspace";
    case 0x09:
      return "tab";
    case 0x0D:
      return "enter";
    case 0x10:
      return "shift";
    case 0x11:
      return "ctrl";
    case 0x12:
      return "alt";
    case 0x1B:
      return "escape";
    case 0x20:
      return "space";
    case 0x21:
      return "page up";
    case 0x22:
      return "page down";
    case 0x23:
      return "end";
    case 0x24:
      return "home";
    case 0x25:
      return "left";
    case 0x26:
      return "up";
    case 0x27:
      return "right";
    case 0x28:
      return "down";
    case 0x2D:
      return "insert";
    case 0x2E:
      return "delete";
    default:
      return "";
  }
}

std::string KeyText(int virtualKey) {
  const std::string name = KeyName(virtualKey);
  // 65 reads "key 65 (A)", while a code without a name, such as 7, reads just "key 7".
  return "key " + std::to_string(virtualKey) +
         (name.empty() ? "" : " (" + name + ")");
}

std::string RadioName(int kind) {
  switch (kind) {
    case radio::kCom:
      return "COM";
    case radio::kAdf:
      return "ADF";
    case radio::kTransponder:
      return "transponder";
    default:
      return "";
  }
}

std::string RadioText(int kind) {
  const std::string name = RadioName(kind);
  return name.empty() ? "radio " + std::to_string(kind)
                      : name + " (" + std::to_string(kind) + ")";
}

std::string ClickText(int kind) {
  if (kind == 1) return "left click";
  if (kind == 2) return "right click";
  return "click kind " + std::to_string(kind);
}

std::string SlotText(int slot) {
  // The name can be null, and building a std::string from null is undefined, so it is tested
  // first.
  const char* name = slots::ServiceName(slot);
  return "slot " + std::to_string(slot) +
         (name ? std::string(", ") + name : "");
}

}  // namespace standin
