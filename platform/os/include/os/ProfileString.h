// Private profile strings: ini files of [sections] and key=value lines, read and written
// the way GetPrivateProfileStringA and WritePrivateProfileStringA do. Sections and keys
// match without regard to case; an empty value is a value ("key=" stays in the file).
#pragma once

#include <cstddef>
#include <string>

#include "os/Win32.h"

namespace ZvOS {

// Copies the value (or the default when the file, section or key is missing) into the
// buffer, cut to size-1 characters, and returns the number of characters copied. Values
// lose the blanks around them and one pair of enclosing double quotes. A null key copies
// the section's key names instead, each ended by a zero and the list by one more.
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* buffer,
                               DWORD size, const char* file);
// Sets key=value in the section, adding the section or key when missing. A null value
// removes the key, a null key the whole section. The file is replaced through a temporary
// file in its folder and a rename, so a reader never sees half a file, and keeps its mode.
// Only a regular file is read or replaced. FALSE when the file cannot be read or written (the
// last error says why).
BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* file);

// Files larger than this are treated as unreadable.
constexpr size_t PROFILE_FILE_LIMIT = 1u << 20;

}  // namespace ZvOS
