// Radio selection for the GetRadioValue and SetRadioValue services.
#pragma once

namespace radio {
inline constexpr int kCom = 1;
inline constexpr int kTransponder = 8;
inline constexpr int kAdf = 64;
inline constexpr int kUnit = 1;
inline constexpr int kActive = 0;
inline constexpr int kStandby = 1;
}  // namespace radio
