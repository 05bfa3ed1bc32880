// Test main for the non-widget layers: a QCoreApplication for Qt's serial port, where the
// layers below use Qt.
#ifdef NORVAK_TEST_QT_CORE
#include <QCoreApplication>
#endif
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
#ifdef NORVAK_TEST_QT_CORE
    QCoreApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
