// What the system tells about this process.
#pragma once

#include <string>

namespace ZvOS {

// The program's file, absolute; empty when it cannot be read.
std::string ExecutablePath();
// The text after "name:" on its line of /proc/self/status; empty when missing.
std::string ProcessStatusField(const std::string& name);

}  // namespace ZvOS
