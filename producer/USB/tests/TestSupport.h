// Checks shared by the USB layer's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Errors/TLException.h"

// Runs the statement and checks the producer error's code and that its text holds the message.
#define EXPECT_TL_ERROR(statement, expectedCode, expectedText)                                   \
    do {                                                                                         \
        try {                                                                                    \
            statement;                                                                           \
            ADD_FAILURE() << "no error from " #statement;                                       \
        } catch (const GenICam::Client::CTLException& error) {                                   \
            EXPECT_EQ(expectedCode, error.code());                                               \
            EXPECT_NE(std::string::npos, std::string(error.what()).find(expectedText)) << error.what(); \
        }                                                                                        \
    } while (0)
