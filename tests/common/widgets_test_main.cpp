// Test main for widget tests: one QApplication, on the offscreen platform unless told otherwise.
#include <QApplication>
#include <gtest/gtest.h>

#include "qt_messages.h"

#include <cstdlib>

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    testing::InitGoogleTest(&argc, argv);
    InstallQtMessageCheck();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
