// The start-up and memory floor: a plain Qt Widgets dialog with the twenty controls of the
// monitor's dialog template and nothing behind them.
//
//   norvak-bench-floor-dialog [--quit-when-shown]

#include "app/dialogtemplate.h"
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

void Place(QDialog* dlg, QWidget* w, int x, int y, int cx, int cy) {
    w->setParent(dlg);
    w->setGeometry(X(x), Y(y), X(cx), Y(cy));
}

// The widget of one template row, as plain as Qt makes it.
QWidget* Widget(const DialogControl& control) {
    const QString text = QString::fromLatin1(control.text);
    switch (control.kind) {
    case DialogControlKind::DefPushButton: {
        auto* button = new QPushButton(text);
        button->setDefault(true);
        return button;
    }
    case DialogControlKind::PushButton:
        return new QPushButton(text);
    case DialogControlKind::GroupBox:
        return new QGroupBox(text);
    case DialogControlKind::Static: {
        auto* label = new QLabel(text);
        label->setWordWrap(true);
        return label;
    }
    case DialogControlKind::Edit:
        break;
    }
    auto* edit = new QLineEdit;
    edit->setEnabled(!control.disabled);
    return edit;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bool quit = argc > 1 && std::strcmp(argv[1], "--quit-when-shown") == 0;
    QDialog dlg;
    dlg.setWindowTitle(QString::fromLatin1(DIALOG_CAPTION));
    dlg.setFixedSize(X(DIALOG_WIDTH_DLU), Y(DIALOG_HEIGHT_DLU));
    for (const DialogControl& control : g_monitorTemplate)
        Place(&dlg, Widget(control), control.x, control.y, control.w, control.h);
    new CShownProbe(&dlg, quit);
    dlg.show();
    return app.exec();
}
