// The tray icon and the dialog kept in the tray, on Qt's offscreen platform: the marks of the
// four states, the tooltip's bound, and a run against norvak-sim that goes on while the window
// is closed to the tray, with the menu's Acknowledge, Show and Exit.
#include "app/monitordlg.h"
#include "app/tray.h"
#include "common/simprocess.h"
#include "helpers.h"

#include "module/module.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

const QString READ = QStringLiteral("rx ~0175");

// Pixels of `a` and `b` whose grey levels differ clearly.
int GreyDifference(const QImage& a, const QImage& b) {
    int differ = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 40)
                ++differ;
        }
    }
    return differ;
}

QImage Picture(const QIcon& icon, int size) {
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The menu's entry named `text`, or null.
QAction* MenuEntry(CTrayIcon& tray, const char* text) {
    for (QAction* action : tray.Menu().actions()) {
        if (action->text() == QLatin1String(text))
            return action;
    }
    return nullptr;
}

// The window system's close box on `dlg`, through its queue.
void QueueCloseBox(CMonitorDlg& dlg) {
    QWindowSystemInterface::handleCloseEvent(dlg.windowHandle());
}

} // namespace

TEST(TrayIcon, EachStateHasAMarkOfItsOwnInGreyAsInColour) {
    const AlarmViewWorst states[] = {AlarmViewWorst::Normal, AlarmViewWorst::Acknowledged,
                                     AlarmViewWorst::NotAnswering, AlarmViewWorst::Unacknowledged};
    for (const int size : {16, 22, 32}) {
        for (std::size_t i = 0; i < std::size(states); ++i) {
            for (std::size_t j = i + 1; j < std::size(states); ++j) {
                const int differ = GreyDifference(Picture(TrayStateIcon(states[i]), size),
                                                  Picture(TrayStateIcon(states[j]), size));
                // A tenth of the mark's area at least: a shape or a symbol, not a tint.
                EXPECT_GT(differ, size * size / 25) << size << " px, states " << i << " " << j;
            }
        }
    }
}

TEST(TrayIcon, ToolTipHasALinePerModuleUpToFive) {
    const struct {
        std::size_t modules;
        std::size_t lines;
        const char* last;
    } cases[] = {
        {1, 1, "Module 1: no reading yet"},
        {5, 5, "Module 5: no reading yet"},
        {7, 6, "and 2 more modules"},
    };
    for (const auto& c : cases) {
        CAlarmView view;
        std::vector<std::pair<std::uint32_t, std::string>> modules;
        for (std::size_t i = 1; i <= c.modules; ++i)
            modules.emplace_back(static_cast<std::uint32_t>(i), std::string());
        view.SetModules(modules);
        const QStringList lines = QString::fromStdString(TrayToolTip(view)).split('\n');
        EXPECT_EQ(static_cast<std::size_t>(lines.size()), c.lines) << c.modules;
        EXPECT_EQ(lines.last().toStdString(), c.last);
    }
}

// A simulator at 25 C whose link is COM 1, and the dialog with a tray icon over its view.
class TrayDialog : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartOnCom(m_sim, {QStringLiteral("--temp"), QStringLiteral("25")}));
    }
    void TearDown() override { ModuleClose(); }

    bool Running() {
        return m_dlg.m_btnActive->text() == QLatin1String("Stop") &&
               m_dlg.m_btnActive->isEnabled() && m_sim.CountLines(READ) >= 1;
    }
    bool Stopped() { return !m_dlg.m_monitor.IsInActive() && m_dlg.m_btnActive->isEnabled(); }
    QImage IconNow() { return Picture(m_tray.Icon(), 22); }

    SimProcess m_sim;
    CMonitorDlg m_dlg;
    CTrayIcon m_tray{m_dlg};
    CRunWatchdog m_watchdog{m_dlg, 60};
};

TEST_F(TrayDialog, ClosedToTheTrayTheRunGoesOnAndTheMenuAcknowledgesShowsAndExits) {
    CTrayKeeper keeper(m_dlg, true);
    const QImage normal = IconNow();
    QImage alarm;
    int readsWhenHidden = 0;
    bool acknowledgeBefore = true;
    CScript script(m_dlg);
    script.Step(
        "shown", [&] { return m_dlg.isVisible(); },
        [&] {
            acknowledgeBefore = MenuEntry(m_tray, "Acknowledge")->isEnabled();
            QueueClick(m_dlg.m_btnActive);
        });
    script.Step(
        "running", [&] { return Running(); }, [&] { QueueCloseBox(m_dlg); });
    script.Step(
        "hidden", [&] { return m_dlg.isHidden(); },
        [&] {
            readsWhenHidden = m_sim.CountLines(READ);
            m_sim.Send(QStringLiteral("temp 50"));
        });
    // Readings go on behind the hidden window, and the icon tells of the alarm.
    script.Step(
        "alarm while hidden", [&] { return m_dlg.m_alarmView.HasUnacknowledged(); },
        [&] {
            alarm = IconNow();
            EXPECT_TRUE(MenuEntry(m_tray, "Acknowledge")->isEnabled());
            MenuEntry(m_tray, "Acknowledge")->trigger();
        });
    script.Step(
        "acknowledged", [&] { return m_dlg.m_alarmView.Worst() == AlarmViewWorst::Acknowledged; },
        [&] {
            EXPECT_FALSE(MenuEntry(m_tray, "Acknowledge")->isEnabled());
            EXPECT_GT(GreyDifference(IconNow(), alarm), 20);
            EXPECT_TRUE(m_dlg.isHidden());
            MenuEntry(m_tray, "Show the dialog")->trigger();
        });
    script.Step(
        "shown again", [&] { return m_dlg.isVisible(); }, [&] { QueueClick(m_dlg.m_btnActive); });
    // Stopped with the window shown, closed again with no run, then Exit from the tray.
    script.Step(
        "stopped", [&] { return Stopped(); }, [&] { QueueCloseBox(m_dlg); });
    script.Step(
        "hidden again", [&] { return m_dlg.isHidden(); },
        [&] { MenuEntry(m_tray, "Exit")->trigger(); });
    keeper.RunModal();

    EXPECT_TRUE(script.Finished()) << script.m_failedStep;
    EXPECT_EQ(m_dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(acknowledgeBefore);
    EXPECT_GT(GreyDifference(normal, alarm), 20);
    EXPECT_GT(m_sim.CountLines(READ), readsWhenHidden);
    EXPECT_EQ(m_sim.Output(0), 1) << "the outputs follow the readings, not the acknowledgement";
    EXPECT_FALSE(MenuEntry(m_tray, "Trend window")->isVisible()) << "no trend window was given";
}

TEST_F(TrayDialog, ExitFromTheTrayDuringARunStopsItFirst) {
    CTrayKeeper keeper(m_dlg, true);
    CScript script(m_dlg);
    script.Step(
        "shown", [&] { return m_dlg.isVisible(); }, [&] { QueueClick(m_dlg.m_btnActive); });
    script.Step(
        "running", [&] { return Running(); }, [&] { QueueCloseBox(m_dlg); });
    script.Step(
        "hidden", [&] { return m_dlg.isHidden(); }, [&] { MenuEntry(m_tray, "Exit")->trigger(); });
    keeper.RunModal();

    EXPECT_TRUE(script.Finished()) << script.m_failedStep;
    EXPECT_FALSE(m_dlg.m_monitor.IsInActive());
    EXPECT_EQ(m_dlg.result(), QDialog::Accepted);
}

TEST_F(TrayDialog, ExitFromTheTrayWithAFieldThatDoesNotLoadShowsTheDialogAndItsMessage) {
    CTrayKeeper keeper(m_dlg, true);
    CMessageBoxCloser closer;
    CScript script(m_dlg);
    script.Step(
        "shown", [&] { return m_dlg.isVisible(); },
        [&] {
            m_dlg.Edit(IDC_MAX_TEMP)->clear();
            QueueCloseBox(m_dlg);
        });
    script.Step(
        "hidden", [&] { return m_dlg.isHidden(); }, [&] { MenuEntry(m_tray, "Exit")->trigger(); });
    script.Step(
        "shown with the message", [&] { return m_dlg.isVisible() && !closer.m_texts.isEmpty(); },
        [&] {
            m_dlg.Edit(IDC_MAX_TEMP)->setText(QStringLiteral("40"));
            MenuEntry(m_tray, "Exit")->trigger();
        });
    keeper.RunModal();

    EXPECT_TRUE(script.Finished()) << script.m_failedStep;
    EXPECT_EQ(closer.m_texts.size(), 1);
    EXPECT_EQ(m_dlg.result(), QDialog::Accepted);
}

TEST_F(TrayDialog, WithoutKeepingTheCloseBoxEndsTheProgramAsEver) {
    CTrayKeeper keeper(m_dlg, false);
    CScript script(m_dlg);
    script.Step(
        "shown", [&] { return m_dlg.isVisible(); }, [&] { QueueClick(m_dlg.m_btnActive); });
    script.Step(
        "running", [&] { return Running(); }, [&] { QueueCloseBox(m_dlg); });
    keeper.RunModal();

    EXPECT_TRUE(script.Finished()) << script.m_failedStep;
    EXPECT_FALSE(m_dlg.m_monitor.IsInActive()) << "the run was stopped before the end";
    EXPECT_TRUE(m_dlg.isHidden());
    EXPECT_EQ(m_dlg.result(), QDialog::Rejected);
}
