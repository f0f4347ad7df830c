#pragma once
// Pure helpers of the program, shared by the portable and the Windows paths.

#include <string>
#include <vector>

namespace tendaro::host {

// A logical-pixel length at the monitor's DPI: value × dpi / 96, truncated
// toward zero (Windows-native sizing; Qt scales by itself elsewhere).
int scaleForDpi(int value, unsigned dpi);

// UTF-16 to UTF-8; an unpaired surrogate makes the whole text empty.
std::string toUtf8(const std::u16string& text);

// The arguments after the program name.
std::vector<std::string> programArguments(int argc, char** argv);

} // namespace tendaro::host
