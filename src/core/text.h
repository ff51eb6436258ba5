// Text helpers: UTF-8 is the in-memory encoding of every string; UTF-16LE exists
// only at the boundaries that demand it (the log file, text writes of TAsyncFile).
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

namespace qor {

std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

// printf-style formatting into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string VFormat(const char* fmt, va_list args);

// ASCII case folding: names of files, keys and devices are compared this way.
std::string LowerCase(std::string_view s);
std::string UpperCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
std::string Trim(std::string_view s);

// Strict whole-text number parsing; false on any stray character or overflow.
bool TryStrToInt(std::string_view s, long long& value);
bool TryStrToFloat(std::string_view s, double& value);

}  // namespace qor
