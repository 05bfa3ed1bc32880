// The dialog's monitor with several modules on one line: the run reads them all, the record
// shows and edits the chosen one.
#include "app/monitor.h"

#include "monitor/starterror.h"

#include <cstdio>
#include <set>

void CMonitor::SetLine(const MonitorLineSettings& line) {
    m_line = line;
    m_nChosen = 0;
    if (!InLineMode())
        return;
    m_rec.m_nComPort = m_line.comPort;
    m_rec.m_nBaud = m_line.baud;
    ShowChosenModule();
}

bool CMonitor::ChooseModule(std::size_t index) {
    if (!InLineMode() || index >= m_line.modules.size())
        return false;
    if (index == m_nChosen)
        return true;
    // What the user typed for the module shown so far is kept before another is shown.
    if (!Load())
        return false;
    TakeRecordIntoLine();
    m_nChosen = index;
    ShowChosenModule();
    return true;
}

void CMonitor::TakeRecordIntoLine() {
    MonitorModuleSettings& chosen = m_line.modules[m_nChosen];
    // The port and the address are the line's own while it runs: they take effect at a start.
    if (g_bMonitoring == 0) {
        m_line.comPort = m_rec.m_nComPort;
        m_line.baud = m_rec.m_nBaud;
        chosen.address = m_rec.m_nAddress;
    }
    chosen.maxTemp = m_rec.m_nMaxTemp;
    chosen.minFreePct = m_rec.m_dwMinFreeDiskPct;
    if (g_bMonitoring != 0)
        m_lineRun.SetLimits(m_nChosen, chosen.maxTemp, chosen.minFreePct);
}

void CMonitor::ShowChosenModule() {
    const MonitorModuleSettings& chosen = m_line.modules[m_nChosen];
    m_rec.m_nAddress = chosen.address;
    m_rec.m_nMaxTemp = chosen.maxTemp;
    m_rec.m_dwMinFreeDiskPct = chosen.minFreePct;
    if (m_nChosen < m_lineRun.ModuleCount()) {
        const CMonitorRecord& read = m_lineRun.Record(m_nChosen);
        m_rec.m_nTemperature = read.m_nTemperature;
        m_rec.m_dwFreeDiskPct = read.m_dwFreeDiskPct;
        m_rec.m_nTempAlarm = read.m_nTempAlarm;
        m_rec.m_nDiskAlarm = read.m_nDiskAlarm;
    } else {
        m_rec.m_nTemperature = 0;
        m_rec.m_dwFreeDiskPct = 0;
        m_rec.m_nTempAlarm = 0;
        m_rec.m_nDiskAlarm = 0;
    }
    Show();
}

bool CMonitor::OpenAndClearLine() {
    TakeRecordIntoLine();
    std::set<std::uint32_t> addresses;
    for (const MonitorModuleSettings& module : m_line.modules) {
        if (addresses.insert(module.address).second)
            continue;
        std::snprintf(g_szMessage, sizeof g_szMessage, "Address %u is on the line twice.",
                      static_cast<unsigned>(module.address));
        ShowStartError(MODULE_ERR_ADDRESS);
        return false;
    }
    ModuleStatus status = m_lineRun.Open(m_line);
    if (status != MODULE_OK) {
        std::snprintf(g_szMessage, sizeof g_szMessage, "%s", MonitorOpenErrorLine(status).c_str());
        ShowStartError(status);
        return false;
    }
    m_wnd.Sleep(MONITOR_OPEN_TO_CLEAR_PAUSE_MS);
    // As with one module: the run starts when anything answered; a module whose clear was not
    // confirmed has both outputs sent at its first read.
    m_clearStatus = MODULE_OK;
    if (!m_lineRun.ClearAll()) {
        status = m_lineRun.ClearStatus(m_nChosen);
        std::snprintf(g_szMessage, sizeof g_szMessage, "%s", MonitorClearErrorLine(status).c_str());
        ShowStartError(status);
        return false;
    }
    return true;
}

void CMonitor::RunLineTick() {
    ++m_nTick;
    TakeRecordIntoLine();
    // The ticks come once a period, so their count is the line's clock for its schedule.
    m_lineRun.Tick(static_cast<std::uint64_t>(m_nTick) * MONITOR_TIMER_PERIOD_MS);
    if (g_bMonitoring == 0)
        return;
    ShowChosenModule();
    for (CMonitorListener* listener : m_listeners)
        listener->OnLinePeriod();
}
