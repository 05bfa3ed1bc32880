// The dialog's monitor: the periodic check and start/stop, over the window interface.
#pragma once

#include "app/record_binding.h"
#include "app/window.h"
#include "monitor/alarmchannel.h"
#include "monitor/alarmrules.h"
#include "monitor/diskquery.h"
#include "monitor/linerun.h"
#include "monitor/listener.h"
#include "monitor/outputs.h"
#include "monitor/record.h"

#include <cstdint>
#include <vector>

// 1 while a run is active, else 0.
extern std::uint32_t g_bMonitoring;

// Buffer into which start errors are formatted.
constexpr int MONITOR_MESSAGE_SIZE = 80;
extern char g_szMessage[MONITOR_MESSAGE_SIZE];

class CMonitor {
public:
    // The window and the disk must outlive the monitor.
    CMonitor(CMonitorWindow& wnd, CMonitorDiskQuery& disk);

    CMonitorRecord m_rec;
    // Deadbands and delays; all zero, every reading decides. Set before a run starts.
    MonitorAlarmRules m_rules;

    // Sets the record's defaults and shows them (the dialog's initialisation).
    void InitRecord();
    // Controls to fields; false (after the message) when a control holds no number.
    bool Load();
    // Fields to controls.
    void Show();

    // One tick of the monitor timer. A tick due while another is running does nothing.
    void OnTimer(unsigned timerId);
    // Click on Active/Stop: starts a run and stays in its wait loop until it is stopped,
    // or stops the running one.
    void OnActive();

    // True while an OnActive call is on the stack (a run, its start or its teardown).
    bool IsInActive() const { return m_nActiveDepth > 0; }
    // True while a run is active: from the start's clear to the stop.
    bool IsRunning() const { return g_bMonitoring != 0; }
    // True once a start has opened the connection and cleared the outputs, until the next
    // start that fails.
    bool RunStarted() const { return m_bRunStarted; }
    // Ends the run as the Stop button does; the running OnActive then tears down.
    void RequestStop();

    // Adds `listener` to those told of the run's events; it must outlive the monitor.
    void AddListener(CMonitorListener& listener);

    // Several modules on one line (more than one): a run reads them all, and the record shows
    // and edits module Chosen(). Fewer: the record's module alone, as ever. Set while idle.
    void SetLine(const MonitorLineSettings& line);
    // Loads the controls into the chosen module, then makes module `index` the one the record
    // shows and edits; false (after the load's message) when a control holds no number.
    bool ChooseModule(std::size_t index);
    // True with several modules on the line.
    bool InLineMode() const { return m_line.modules.size() > 1; }
    // The modules on the line: with one module, the record's alone.
    std::size_t ModuleCount() const { return InLineMode() ? m_line.modules.size() : 1; }
    // The module the record shows and edits.
    std::size_t Chosen() const { return m_nChosen; }
    // The line as the record last left it: the chosen module's settings from its controls.
    const MonitorLineSettings& Line() const { return m_line; }
    // The run of several modules, as its last period left it.
    const CLineRun& LineRun() const { return m_lineRun; }
    // Adds `listener` to those told of each module of a run of several; it must outlive the
    // monitor.
    void AddLineListener(CLineListener& listener) { m_lineRun.AddListener(listener); }

private:
    // Shows g_szMessage and what `status` means, then makes Active usable again.
    void ShowStartError(std::uint16_t status);
    // The stop: flag cleared, timer killed, caption "Active"; the button stays as it is.
    void StopRun();
    // The start's open and clear of the module; false (after the error shown) when the open
    // fails or the clear gets no answer. A clear answered but not confirmed starts the run.
    bool OpenAndClearModule();
    // The run's start: alarms reset, flag set, "Stop", Exit disabled, then the timer unless a
    // stop came meanwhile.
    void StartRun();
    // Sleeps and dispatches the waiting events until the run flag is cleared.
    void RunWaitLoop();
    // After the run: the pause, the close, then both buttons usable again.
    void TearDownRun();
    // Sends `channel`'s alarm to its output when it is due; `field` takes it only when the
    // module accepts it. Why it was sent (None: it was not), its status in `status`.
    MonitorOutputWhy SendAlarm(CAlarmChannel& channel, std::uint32_t& field, ModuleStatus& status);
    // Notes the read's status: the first good read after failed ones has both outputs sent.
    void NoteReadStatus(ModuleStatus status);
    // The tick's steps after the load, filling `report`.
    void RunTick(MonitorTickReport& report);
    // The record's settings into the line: its port and baud, the chosen module's address and
    // limits.
    void TakeRecordIntoLine();
    // The chosen module's settings and readings into the record.
    void ShowChosenModule();
    // The start of a run of several modules: the port opened and every module cleared; false
    // (after the error shown) when the open fails or no module answers the clear.
    bool OpenAndClearLine();
    // One period of a run of several modules.
    void RunLineTick();

    CMonitorWindow& m_wnd;
    CMonitorDiskQuery& m_disk;
    bool m_bRunStarted = false;
    std::vector<CMonitorListener*> m_listeners;
    bool m_bInTimer = false;
    int m_nActiveDepth = 0;
    // Ticks of this run so far, for the outputs' refresh rhythm.
    std::uint32_t m_nTick = 0;
    // The start's clear: MODULE_OK, or the code of an answer that did not confirm it.
    ModuleStatus m_clearStatus = MODULE_OK;
    // A read failed since the last good one.
    bool m_bReadsFailing = false;
    // The temperature alarm with output 0, the disk alarm with output 1; reset by a start.
    CAlarmChannel m_tempChannel{0};
    CAlarmChannel m_diskChannel{1};
    // Several modules on one line; empty or one module: the record's module alone.
    MonitorLineSettings m_line;
    CLineRun m_lineRun;
    std::size_t m_nChosen = 0;
};
