// Outcome of a library call as code and message, for tables of cases.
#pragma once

#include <cstdint>
#include <string>

#include "Errors/TLException.h"

namespace GvcpTest {

struct OUTCOME {
    int32_t code = 0;
    std::string what;
};

template <typename Call>
OUTCOME Outcome(Call call) {
    try {
        call();
        return OUTCOME();
    } catch (const GenICam::Client::CTLException& error) {
        return OUTCOME{error.code(), error.what()};
    }
}

// The exception text ends with ":<message>}".
inline bool HasMessage(const OUTCOME& outcome, const std::string& message) {
    const std::string tail = ":" + message + "}";
    return outcome.what.size() >= tail.size() &&
           outcome.what.compare(outcome.what.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace GvcpTest
