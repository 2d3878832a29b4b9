// The main function of the feature editor and property window test programs: GoogleTest over a
// QApplication, with the viewer's error log in a folder of the program's own.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

inline int RunFeatureTests(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QTemporaryDir logFolder;
    qputenv("ZV_VIEWER_ERROR_LOG", (logFolder.path() + "/ErrorLog.log").toLocal8Bit());
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
