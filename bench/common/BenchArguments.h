// The command line every benchmark answers alike: --help (or -h) prints the usage and ends before
// anything is measured; --brief runs a short plan that still measures (fewer rounds, shorter runs:
// what ctest runs, so that a benchmark that hangs or dies fails the suite); an argument a benchmark does not
// take ends it with the usage, exit code 2. Reading the command line also makes standard output
// line-buffered, so that each figure reaches a file or pipe as it is printed.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ZvBench {

struct USAGE {
    const char* Arguments;    // what follows the program's name, "" for none
    const char* Description;  // what it measures and prints, whole lines
};

inline void PrintUsage(std::FILE* to, const char* program, const USAGE& usage) {
    std::fprintf(to, "usage: %s [--brief]%s%s\n%s  --brief: a short plan that still measures, for ctest; its figures "
                 "are rough\n",
                 program, *usage.Arguments ? " " : "", usage.Arguments, usage.Description);
}

inline bool& BriefFlag() {
    static bool brief = false;
    return brief;
}

// Set by --brief.
inline bool Brief() { return BriefFlag(); }

// The figure of the plan: the default one, or the brief one under --brief.
template <class T>
T Plan(T normal, T brief) {
    return Brief() ? brief : normal;
}

inline bool IsBriefArgument(const char* argument) { return std::strcmp(argument, "--brief") == 0; }

// Answers --help and notes --brief (which stays in argv).
inline void AnswerHelp(int argc, char** argv, const USAGE& usage) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage(stdout, argv[0], usage);
            std::exit(0);
        }
        if (IsBriefArgument(argv[i])) BriefFlag() = true;
    }
}

// The arguments other than --brief.
inline int ArgumentsBesidesBrief(int argc, char** argv) {
    int count = 0;
    for (int i = 1; i < argc; ++i) count += !IsBriefArgument(argv[i]);
    return count;
}

[[noreturn]] inline void RefuseArguments(char** argv, const USAGE& usage) {
    PrintUsage(stderr, argv[0], usage);
    std::exit(2);
}

inline void TakeNoArguments(int argc, char** argv, const USAGE& usage) {
    AnswerHelp(argc, argv, usage);
    if (ArgumentsBesidesBrief(argc, argv) > 0) RefuseArguments(argv, usage);
}

// The one optional argument: a number of seconds above 0; without it, the fallback (under --brief
// at most a third of a second).
inline double TakeSeconds(int argc, char** argv, double fallback, const USAGE& usage) {
    AnswerHelp(argc, argv, usage);
    const int given = ArgumentsBesidesBrief(argc, argv);
    if (given == 0) return Brief() ? std::min(fallback, 0.3) : fallback;
    const char* text = IsBriefArgument(argv[1]) && argc > 2 ? argv[2] : argv[1];
    char* end = nullptr;
    const double seconds = given == 1 ? std::strtod(text, &end) : 0;
    if (given > 1 || end == text || *end != '\0' || !(seconds > 0)) RefuseArguments(argv, usage);
    return seconds;
}

}  // namespace ZvBench
