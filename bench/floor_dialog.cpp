// The start-up and memory floor: a plain Qt Widgets dialog with the same twenty controls as the
// monitor's main dialog and nothing behind them.
//
//   norvak-bench-floor-dialog [--quit-when-shown]

#include "bench/shown_probe.h"

#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstring>

namespace {

// Dialog units to pixels for an 8-point dialog font.
int X(int dlu) {
    return dlu * 3 / 2;
}
int Y(int dlu) {
    return dlu * 13 / 8;
}

template <typename W> W* Place(QDialog* dlg, W* w, int x, int y, int cx, int cy) {
    w->setParent(dlg);
    w->setGeometry(X(x), Y(y), X(cx), Y(cy));
    return w;
}

void Edit(QDialog* dlg, int x, int y, int cx, int cy, bool enabled) {
    Place(dlg, new QLineEdit, x, y, cx, cy)->setEnabled(enabled);
}

void Label(QDialog* dlg, const char* text, int x, int y, int cx, int cy) {
    Place(dlg, new QLabel(QString::fromLatin1(text)), x, y, cx, cy)->setWordWrap(true);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bool quit = argc > 1 && std::strcmp(argv[1], "--quit-when-shown") == 0;
    QDialog dlg;
    dlg.setWindowTitle(QStringLiteral("Norvak MFC demo"));
    dlg.setFixedSize(X(189), Y(109));
    Place(&dlg, new QPushButton(QStringLiteral("Exit")), 132, 7, 50, 14)->setDefault(true);
    Place(&dlg, new QGroupBox(QStringLiteral(" Configuration ")), 7, 7, 104, 38);
    Label(&dlg, "COM : ", 13, 16, 22, 10);
    Edit(&dlg, 13, 27, 27, 12, true);
    Label(&dlg, "Baud : ", 44, 17, 22, 10);
    Edit(&dlg, 43, 27, 27, 12, true);
    Label(&dlg, "Address : ", 73, 16, 31, 10);
    Edit(&dlg, 72, 27, 27, 12, true);
    Place(&dlg, new QPushButton(QStringLiteral("Active")), 132, 31, 50, 15);
    Label(&dlg, "Max. Temp. (C) : ", 7, 64, 48, 11);
    Edit(&dlg, 58, 64, 37, 12, true);
    Label(&dlg, "Min. Free Disk Space (%): ", 7, 77, 48, 21);
    Edit(&dlg, 58, 80, 37, 12, true);
    Label(&dlg, "Current Status", 100, 53, 45, 11);
    Edit(&dlg, 100, 64, 41, 12, false);
    Edit(&dlg, 100, 80, 41, 12, false);
    Label(&dlg, "Limitation", 58, 53, 34, 11);
    Label(&dlg, "D/O Alarm", 147, 53, 35, 11);
    Edit(&dlg, 147, 64, 35, 12, false);
    Edit(&dlg, 147, 80, 35, 12, false);
    new CShownProbe(&dlg, quit);
    dlg.show();
    return app.exec();
}
