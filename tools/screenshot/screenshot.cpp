// Shows the monitor's dialog, presses Active, waits until the given number of ticks have shown
// a temperature alarm, grabs the window to a PNG file and stops the run.
//
//   norvak-screenshot OUT.png [--ticks N]     (COM 1 is NORVAK_COM1, as for the monitor)
//   norvak-screenshot OUT.png --idle          the dialog as it starts, without a run
//
// Prints the font and layout figures it measured. Exit code 0 once the file is written.
#include "app/monitordlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int POLL_MS = 50;
constexpr int GIVE_UP_MS = 60000;

// The picture of the window as the display shows it; the widget's own rendering where the
// platform cannot read the screen back.
QPixmap GrabWindow(CMonitorDlg& dlg) {
    QScreen* screen = dlg.screen();
    if (screen != nullptr && QGuiApplication::platformName() == QLatin1String("xcb")) {
        QPixmap shot = screen->grabWindow(dlg.winId());
        if (!shot.isNull())
            return shot;
    }
    // On Windows the desktop holds the window with its caption and frame.
    if (screen != nullptr && QGuiApplication::platformName() == QLatin1String("windows")) {
        const QRect frame = dlg.frameGeometry();
        QPixmap shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        if (!shot.isNull())
            return shot;
    }
    return dlg.grab();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(stderr, "usage: %s OUT.png [--ticks N]\n", argv[0]);
        return 2;
    }
    const char* out = argv[1];
    int ticks = 3;
    bool idle = false;
    if (argc >= 4 && std::strcmp(argv[2], "--ticks") == 0)
        ticks = std::atoi(argv[3]);
    else if (argc >= 3 && std::strcmp(argv[2], "--idle") == 0)
        idle = true;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("norvak-monitor"));
    CMonitorDlg dlg;
    const QFontInfo info(dlg.font());
    const DialogBaseUnits base = dlg.BaseUnits();
    const DialogBaseUnits measured = DialogMeasureBaseUnits(dlg.font());
    std::printf(
        "platform %s\nfont %s %.1f pt %d px\nbase units %.3f x %.3f (measured %.0f x %.0f)\n"
        "client %d x %d\n",
        qPrintable(QGuiApplication::platformName()), qPrintable(info.family()), info.pointSizeF(),
        info.pixelSize(), base.cx, base.cy, measured.cx, measured.cy, dlg.width(), dlg.height());
    std::fflush(stdout);
    dlg.show();

    int result = 1;
    QElapsedTimer alarmShown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (dlg.m_btnActive->text() != QLatin1String("Stop") ||
            dlg.Edit(IDC_TEMP_ALARM)->text() != QLatin1String("1"))
            return;
        if (!alarmShown.isValid())
            alarmShown.start();
        // A tick a second: let the given number of ticks show the alarm.
        if (alarmShown.elapsed() >= static_cast<qint64>(ticks) * 1000) {
            poll.stop();
            if (GrabWindow(dlg).save(QString::fromLocal8Bit(out), "PNG")) {
                std::printf("wrote %s\n", out);
                result = 0;
            } else {
                std::fprintf(stderr, "cannot write %s\n", out);
            }
            dlg.m_btnActive->click();
        }
    });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [&] {
        std::fprintf(stderr, "no temperature alarm shown within %d s\n", GIVE_UP_MS / 1000);
        poll.stop();
        // A start error's message box would hold the click: close it, then stop the run.
        if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != &dlg)
            modal->close();
        dlg.m_monitor.RequestStop();
    });

    if (idle) {
        QTimer::singleShot(200, &dlg, [&] {
            const bool saved = GrabWindow(dlg).save(QString::fromLocal8Bit(out), "PNG");
            QCoreApplication::exit(saved ? 0 : 1);
        });
        return app.exec();
    }

    QTimer::singleShot(200, &dlg, [&] {
        poll.start(POLL_MS);
        giveUp.start(GIVE_UP_MS);
        // The run happens inside this click; it returns once the run has been stopped.
        dlg.m_btnActive->click();
        QCoreApplication::exit(result);
    });
    return app.exec();
}
