// Prints the producers GENICAM_GENTL64_PATH gives for the names on the command line, one a line,
// so that a test can look for them from a process whose ids it chose (a set-uid copy).
#include <cstdio>

#include "TLClassLoadTL/CtiRetrival.h"
#include "TLClassMain/ZvException.h"

int main(int argc, char** argv) {
    try {
        for (const std::string& path : CCtiRetrival::GetTLFilePaths(std::vector<std::string>(argv + 1, argv + argc)))
            std::printf("%s\n", path.c_str());
    } catch (const CNotFoundTLError&) {
        return 3;
    }
    return 0;
}
