// Test main for the non-widget layers: a QCoreApplication for Qt's serial port.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "qt_messages.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    InstallQtMessageCheck();
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
