// Qt's warnings in a test binary: a bad connect, a setTabOrder across windows or a painter error
// is a fault of the code under test, so it fails the test that caused it.
#pragma once

// Installs the message handler that turns a Qt warning or critical message into a test failure,
// except the few a headless run always prints. Call it before the application object is made.
void InstallQtMessageCheck();
