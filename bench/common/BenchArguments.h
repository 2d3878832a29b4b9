// The command line every benchmark answers alike: --help (or -h) prints the usage and ends before
// anything is measured; an argument a benchmark does not take ends it with the usage, exit code 2.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ZvBench {

struct USAGE {
    const char* Arguments;    // what follows the program's name, "" for none
    const char* Description;  // what it measures and prints, whole lines
};

inline void PrintUsage(std::FILE* to, const char* program, const USAGE& usage) {
    std::fprintf(to, "usage: %s%s%s\n%s", program, *usage.Arguments ? " " : "", usage.Arguments, usage.Description);
}

inline void AnswerHelp(int argc, char** argv, const USAGE& usage) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage(stdout, argv[0], usage);
            std::exit(0);
        }
    }
}

[[noreturn]] inline void RefuseArguments(char** argv, const USAGE& usage) {
    PrintUsage(stderr, argv[0], usage);
    std::exit(2);
}

inline void TakeNoArguments(int argc, char** argv, const USAGE& usage) {
    AnswerHelp(argc, argv, usage);
    if (argc > 1) RefuseArguments(argv, usage);
}

// The one optional argument: a number of seconds above 0.
inline double TakeSeconds(int argc, char** argv, double fallback, const USAGE& usage) {
    AnswerHelp(argc, argv, usage);
    if (argc == 1) return fallback;
    char* end = nullptr;
    const double seconds = argc == 2 ? std::strtod(argv[1], &end) : 0;
    if (argc > 2 || end == argv[1] || *end != '\0' || !(seconds > 0)) RefuseArguments(argv, usage);
    return seconds;
}

}  // namespace ZvBench
