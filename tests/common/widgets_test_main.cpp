// Test main for widget tests: one QApplication, on the offscreen platform unless told otherwise.
#include <QApplication>
#include <gtest/gtest.h>

#include "qt_messages.h"

int main(int argc, char** argv) {
    // Set here, not only by CTest: Wine does not pass QT_ variables to Windows programs.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    InstallQtMessageCheck();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
