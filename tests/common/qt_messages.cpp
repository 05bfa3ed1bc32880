#include "qt_messages.h"

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace {

QtMessageHandler g_previous = nullptr;

// What a run without a desktop session prints: the offscreen platform whenever a dialog or
// message box is shown or a window raised, Qt's runtime directory when the session provides
// none, and under Wine the offscreen platform's search for a font folder (the dialog's font is
// built into the program there).
const char* const HEADLESS_MESSAGES[] = {
    "QFontDatabase: Cannot find font directory",
    "This plugin does not support propagateSizeHints()",
    "This plugin does not support raise()",
    "QStandardPaths: XDG_RUNTIME_DIR not set",
    "QStandardPaths: wrong permissions on runtime directory",
    "QStandardPaths: runtime directory",
};

bool IsHeadlessMessage(const QString& message) {
    for (const char* allowed : HEADLESS_MESSAGES) {
        if (message.startsWith(QLatin1String(allowed)))
            return true;
    }
    return false;
}

void CheckMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    g_previous(type, context, message);
    const bool bad = type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
    if (bad && !IsHeadlessMessage(message))
        ADD_FAILURE() << "Qt " << (type == QtWarningMsg ? "warning" : "critical")
                      << " message: " << message.toStdString();
}

} // namespace

void InstallQtMessageCheck() {
    g_previous = qInstallMessageHandler(CheckMessage);
}
