// The periodic check and start/stop of a run, over the window interface.
#include "app/monitor.h"

#include "module/module.h"
#include "monitor/starterror.h"

#include <cstdio>
#include <string>

std::uint32_t g_bMonitoring = 0;
char g_szMessage[MONITOR_MESSAGE_SIZE] = {};

namespace {

constexpr std::int32_t TEMP_CHANNEL = 0;

constexpr unsigned WAIT_LOOP_PAUSE_MS = 100;
constexpr unsigned TEARDOWN_PAUSE_MS = 1100;

const char ACTIVE_CAPTION[] = "Active";
const char STOP_CAPTION[] = "Stop";

// Counts a call on the stack for as long as the guard lives.
class CDepthGuard {
public:
    explicit CDepthGuard(int& depth) : m_depth(depth) { ++m_depth; }
    ~CDepthGuard() { --m_depth; }
    CDepthGuard(const CDepthGuard&) = delete;
    CDepthGuard& operator=(const CDepthGuard&) = delete;

private:
    int& m_depth;
};

// Marks a tick as running for as long as the guard lives.
class CFlagGuard {
public:
    explicit CFlagGuard(bool& flag) : m_flag(flag) { m_flag = true; }
    ~CFlagGuard() { m_flag = false; }
    CFlagGuard(const CFlagGuard&) = delete;
    CFlagGuard& operator=(const CFlagGuard&) = delete;

private:
    bool& m_flag;
};

} // namespace

CMonitor::CMonitor(CMonitorWindow& wnd, CMonitorDiskQuery& disk)
    : m_wnd(wnd), m_disk(disk), m_lineRun(disk) {}

void CMonitor::InitRecord() {
    MonitorSetDefaults(m_rec);
    Show();
}

bool CMonitor::Load() {
    return MonitorLoad(m_rec, m_wnd);
}

void CMonitor::Show() {
    MonitorShow(m_rec, m_wnd);
}

void CMonitor::OnTimer(unsigned /*timerId*/) {
    // A tick due while the last one waits (e.g. on its load's message box) is dropped, so
    // an open message box cannot stack another tick and another box every second.
    if (m_bInTimer)
        return;
    CFlagGuard running(m_bInTimer);

    Load();
    if (g_bMonitoring == 0)
        return;

    if (InLineMode()) {
        RunLineTick();
        return;
    }
    MonitorTickReport report;
    RunTick(report);
    for (CMonitorListener* listener : m_listeners)
        listener->OnTick(m_rec, report);
}

void CMonitor::RunTick(MonitorTickReport& report) {
    std::int32_t value = 0;
    ++m_nTick;
    report.read = true;
    report.readStatus = ModuleReadValue(TEMP_CHANNEL, value);
    NoteReadStatus(report.readStatus);
    if (report.readStatus == MODULE_OK)
        m_rec.m_nTemperature = value;
    else
        m_rec.m_nTemperature = MONITOR_TEMP_READ_FAILED;
    Show();
    if (g_bMonitoring == 0)
        return;

    MonitorTakeTemperature(m_tempChannel, m_rec, report.readStatus == MODULE_OK, m_rules, report);
    report.tempOutputWhy = SendAlarm(m_tempChannel, m_rec.m_nTempAlarm, report.tempOutputStatus);
    report.tempOutputSent = report.tempOutputWhy != MonitorOutputWhy::None;
    Show();
    if (g_bMonitoring == 0)
        return;

    // A size of zero has no share; treat it as a failed query (0 %, alarm on).
    std::uint64_t freeBytes = 0;
    std::uint64_t totalBytes = 0;
    report.diskQueried = true;
    report.diskQueryOk = m_disk.QueryFreeSpace(freeBytes, totalBytes) && totalBytes != 0;
    m_rec.m_dwFreeDiskPct = report.diskQueryOk ? MonitorFreePercent(freeBytes, totalBytes) : 0;

    MonitorTakeFreeShare(m_diskChannel, m_rec, report.diskQueryOk, m_rules, report);
    report.diskOutputWhy = SendAlarm(m_diskChannel, m_rec.m_nDiskAlarm, report.diskOutputStatus);
    report.diskOutputSent = report.diskOutputWhy != MonitorOutputWhy::None;
    Show();

    report.complete = g_bMonitoring != 0;
}

void CMonitor::NoteReadStatus(ModuleStatus status) {
    if (status != MODULE_OK) {
        m_bReadsFailing = true;
        return;
    }
    // A module that stopped answering may have lost power and come back with its outputs
    // off, or a new adapter may lead to another module: what it confirmed before is not known.
    if (m_bReadsFailing) {
        m_tempChannel.MarkHealed();
        m_diskChannel.MarkHealed();
    }
    m_bReadsFailing = false;
}

MonitorOutputWhy CMonitor::SendAlarm(CAlarmChannel& channel, std::uint32_t& field,
                                     ModuleStatus& status) {
    const MonitorOutputWhy why = channel.OutputDue(m_nTick, field);
    if (why == MonitorOutputWhy::None)
        return why;
    status = ModuleSetOutput(channel.Output(), static_cast<std::int32_t>(channel.Alarm()));
    channel.OutputAnswered(status, field);
    return why;
}

void CMonitor::ShowStartError(ModuleStatus status) {
    const std::string message =
        std::string(g_szMessage) + "\n" + MonitorStartErrorDetail(status, m_rec.m_nComPort);
    m_bRunStarted = false;
    m_wnd.ShowMessage(message);
    for (CMonitorListener* listener : m_listeners)
        listener->OnStartFailed(status, message);
    // Clicks made while the button was disabled are dropped here, before it takes clicks.
    m_wnd.DispatchWaitingEvents();
    m_wnd.EnableButton(IDC_ACTIVE, true);
}

void CMonitor::StopRun() {
    g_bMonitoring = 0;
    m_wnd.KillTimer(MONITOR_TIMER_ID);
    m_wnd.SetButtonText(IDC_ACTIVE, ACTIVE_CAPTION);
}

void CMonitor::OnActive() {
    CDepthGuard depth(m_nActiveDepth);

    Load();
    m_wnd.EnableButton(IDC_ACTIVE, false);
    if (g_bMonitoring == 1) {
        // The start invocation below us in the stack does the teardown.
        StopRun();
        return;
    }
    // A start can only come from an idle dialog; never run a second wait loop inside the
    // first one (the button is disabled then, so this is a click that slipped through).
    if (m_nActiveDepth > 1)
        return;

    if (!OpenAndClearModule())
        return;
    StartRun();
    RunWaitLoop();
    TearDownRun();
}

bool CMonitor::OpenAndClearModule() {
    if (InLineMode())
        return OpenAndClearLine();
    ModuleStatus status = ModuleOpen(static_cast<std::int32_t>(m_rec.m_nComPort),
                                     static_cast<std::int32_t>(m_rec.m_nBaud),
                                     static_cast<std::int32_t>(m_rec.m_nAddress));
    if (status != MODULE_OK) {
        std::snprintf(g_szMessage, sizeof g_szMessage, "%s", MonitorOpenErrorLine(status).c_str());
        ShowStartError(status);
        return false;
    }
    m_wnd.Sleep(MONITOR_OPEN_TO_CLEAR_PAUSE_MS);
    status = ModuleClearOutputs();
    // A garbled acknowledgement (a 7E1 module, noise) still means a module is there: refusing
    // the start would leave the plant with no monitoring and no fail-safe at all. The run's
    // first tick sends both outputs and the refresh confirms them once the line allows.
    m_clearStatus = ModuleAnswered(status) ? status : MODULE_OK;
    if (status != MODULE_OK && !ModuleAnswered(status)) {
        // The connection stays open; the next start's open closes it first.
        std::snprintf(g_szMessage, sizeof g_szMessage, "%s", MonitorClearErrorLine(status).c_str());
        ShowStartError(status);
        return false;
    }
    return true;
}

void CMonitor::StartRun() {
    // The module's outputs are all off now (unconfirmed if the clear was not acknowledged);
    // so are the alarms, and the first tick sends every alarm that holds. Only the two alarm
    // controls are rewritten: a show would overwrite text the user is still correcting.
    m_rec.m_nTempAlarm = 0;
    m_rec.m_nDiskAlarm = 0;
    m_tempChannel.Reset(m_clearStatus != MODULE_OK);
    m_diskChannel.Reset(m_clearStatus != MODULE_OK);
    m_nTick = 0;
    m_bReadsFailing = false;
    m_wnd.SetControlText(IDC_TEMP_ALARM, std::to_string(m_rec.m_nTempAlarm));
    m_wnd.SetControlText(IDC_DISK_ALARM, std::to_string(m_rec.m_nDiskAlarm));

    g_bMonitoring = 1;
    m_bRunStarted = true;
    for (CMonitorListener* listener : m_listeners) {
        if (m_clearStatus != MODULE_OK)
            listener->OnClearUnconfirmed(m_clearStatus);
        listener->OnRunStarted(m_rec);
    }
    m_wnd.SetButtonText(IDC_ACTIVE, STOP_CAPTION);
    m_wnd.EnableButton(IDOK, false);
    // Clicks queued during the pause reach the still disabled button and are dropped.
    m_wnd.DispatchWaitingEvents();
    // A stop requested meanwhile (the dialog closed) skips the run, straight to teardown.
    if (g_bMonitoring == 1) {
        m_wnd.EnableButton(IDC_ACTIVE, true);
        m_wnd.SetTimer(MONITOR_TIMER_ID, MONITOR_TIMER_PERIOD_MS);
    }
}

void CMonitor::RunWaitLoop() {
    while (g_bMonitoring == 1) {
        m_wnd.Sleep(WAIT_LOOP_PAUSE_MS);
        m_wnd.DispatchWaitingEvents();
    }
}

void CMonitor::TearDownRun() {
    m_wnd.Sleep(TEARDOWN_PAUSE_MS);
    if (InLineMode())
        m_lineRun.Stop();
    else
        ModuleClose();
    for (CMonitorListener* listener : m_listeners)
        listener->OnRunStopped(m_rec);
    // Clicks queued during the pause are dropped while both buttons are still disabled.
    m_wnd.DispatchWaitingEvents();
    m_wnd.EnableButton(IDOK, true);
    m_wnd.EnableButton(IDC_ACTIVE, true);
}

void CMonitor::RequestStop() {
    if (g_bMonitoring != 1)
        return;
    m_wnd.EnableButton(IDC_ACTIVE, false);
    StopRun();
}

void CMonitor::AddListener(CMonitorListener& listener) {
    m_listeners.push_back(&listener);
}
