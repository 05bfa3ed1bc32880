// A run of one line: start, the period's reads and outputs, the schedule of modules that do not
// answer, and the stop.
#include "monitor/linerun.h"

#include "module/module.h"
#include "monitor/record.h"

#include <algorithm>

namespace {

constexpr std::int32_t TEMP_CHANNEL = 0;

} // namespace

CLineRun::CLineRun(CMonitorDiskQuery& disk) : m_disk(disk) {}

void CLineRun::AddListener(CLineListener& listener) {
    m_listeners.push_back(&listener);
}

ModuleStatus CLineRun::Start(const MonitorLineSettings& settings) {
    const ModuleStatus status = Open(settings);
    if (status == MODULE_OK)
        ClearAll();
    return status;
}

ModuleStatus CLineRun::Open(const MonitorLineSettings& settings) {
    Stop();
    m_modules.clear();
    for (const MonitorModuleSettings& s : settings.modules) {
        if (s.address < 1 || s.address > 255)
            return MODULE_ERR_ADDRESS;
    }
    const ModuleStatus status =
        ModuleLinkOpenPort(static_cast<std::int32_t>(settings.comPort),
                           static_cast<std::int32_t>(settings.baud), m_port);
    if (status != MODULE_OK)
        return status;
    for (const MonitorModuleSettings& s : settings.modules) {
        CModuleRun m;
        m.settings = s;
        m.link = {m_port, static_cast<std::uint8_t>(s.address)};
        m.rec.m_nComPort = settings.comPort;
        m.rec.m_nBaud = settings.baud;
        m.rec.m_nAddress = s.address;
        m.rec.m_nMaxTemp = s.maxTemp;
        m.rec.m_dwMinFreeDiskPct = s.minFreePct;
        m_modules.push_back(m);
    }
    return MODULE_OK;
}

bool CLineRun::ClearAll() {
    bool anyAnswered = false;
    for (CModuleRun& m : m_modules) {
        // Whatever the clear got, the module is read: one that was silent counts its failed
        // reads from there, and only a confirmed clear makes the outputs known.
        m.clearStatus = ModuleLinkClearOutputs(m.link);
        m.clearFailed = m.clearStatus != MODULE_OK && !ModuleAnswered(m.clearStatus);
        m.temp.Reset(m.clearStatus != MODULE_OK);
        m.disk.Reset(m.clearStatus != MODULE_OK);
        anyAnswered = anyAnswered || m.clearStatus == MODULE_OK || ModuleAnswered(m.clearStatus);
    }
    return anyAnswered;
}

void CLineRun::Stop() {
    ModuleLinkClosePort(m_port);
    m_port = 0;
}

void CLineRun::SetLimits(std::size_t index, std::uint32_t maxTemp, std::uint32_t minFreePct) {
    if (index >= m_modules.size())
        return;
    CModuleRun& m = m_modules[index];
    m.settings.maxTemp = maxTemp;
    m.settings.minFreePct = minFreePct;
    m.rec.m_nMaxTemp = maxTemp;
    m.rec.m_dwMinFreeDiskPct = minFreePct;
}

void CLineRun::Tick(std::uint64_t nowMs) {
    // One query for the whole line: every module's disk alarm watches the same drive.
    std::uint64_t freeBytes = 0;
    std::uint64_t totalBytes = 0;
    const bool diskOk = m_disk.QueryFreeSpace(freeBytes, totalBytes) && totalBytes != 0;
    const std::uint32_t freePct = diskOk ? MonitorFreePercent(freeBytes, totalBytes) : 0;
    m_nTickExchanges = 0;
    // The modules that answer first, each in its turn; then at most one that has been
    // failing, the one waiting longest: a failed exchange costs its timeout and the guard time
    // after it, so a few dead modules read in one period would take the others' period.
    std::size_t failing = m_modules.size();
    for (std::size_t i = 0; i < m_modules.size(); ++i) {
        const CModuleRun& m = m_modules[i];
        if (m.failedInARow == 0 && !m.clearFailed) {
            TickModule(i, diskOk, freePct, nowMs);
            continue;
        }
        // A module that does not answer costs the others nothing between its tries.
        if (!m.answering && nowMs < m.nextTryMs)
            continue;
        if (failing == m_modules.size() || m.lastReadMs < m_modules[failing].lastReadMs)
            failing = i;
    }
    if (failing < m_modules.size())
        TickModule(failing, diskOk, freePct, nowMs);
}

void CLineRun::TickModule(std::size_t index, bool diskOk, std::uint32_t freePct,
                          std::uint64_t nowMs) {
    CModuleRun& m = m_modules[index];
    MonitorTickReport report;
    ++m.ticks;
    std::int32_t value = 0;
    report.read = true;
    report.readStatus = ModuleLinkReadValue(m.link, TEMP_CHANNEL, value);
    ++m_nTickExchanges;
    const bool readOk = report.readStatus == MODULE_OK;
    m.lastReadMs = nowMs;
    m.clearFailed = false;
    if (readOk && m.failedInARow > 0) {
        // It may have lost power and come back with its outputs off.
        m.temp.MarkHealed();
        m.disk.MarkHealed();
    }
    Schedule(index, report.readStatus, nowMs);
    m.rec.m_nTemperature = readOk ? value : MONITOR_TEMP_READ_FAILED;

    MonitorTakeTemperature(m.temp, m.rec, readOk, m.settings.rules, report);
    // A module that did not answer at all would let each command time out too, on a line
    // where others wait: its outputs go out once it answers again (both, as after any gap).
    // Alone on its line it is sent them as ever.
    const bool silent = !readOk && !ModuleAnswered(report.readStatus) && m_modules.size() > 1;
    // At once, ahead of the reads still to do in this period.
    if (!silent) {
        report.tempOutputWhy = SendOutput(m, m.temp, m.rec.m_nTempAlarm, report.tempOutputStatus);
        report.tempOutputSent = report.tempOutputWhy != MonitorOutputWhy::None;
    }

    report.diskQueried = true;
    report.diskQueryOk = diskOk;
    m.rec.m_dwFreeDiskPct = freePct;
    MonitorTakeFreeShare(m.disk, m.rec, diskOk, m.settings.rules, report);
    if (m.settings.diskOutput && !silent) {
        report.diskOutputWhy = SendOutput(m, m.disk, m.rec.m_nDiskAlarm, report.diskOutputStatus);
        report.diskOutputSent = report.diskOutputWhy != MonitorOutputWhy::None;
    }
    report.complete = true;
    for (CLineListener* listener : m_listeners)
        listener->OnModuleTick(index, m.rec, report);
}

void CLineRun::Schedule(std::size_t index, ModuleStatus status, std::uint64_t nowMs) {
    CModuleRun& m = m_modules[index];
    if (status == MODULE_OK) {
        m.failedInARow = 0;
        if (!m.answering) {
            m.answering = true;
            for (CLineListener* listener : m_listeners)
                listener->OnModuleAnswering(index, true);
        }
        return;
    }
    ++m.failedInARow;
    // Alone on its line a module is read every period whatever it answers: nobody else needs
    // the time, and its alarm is told as soon as it is back.
    if (m_modules.size() == 1)
        return;
    if (m.answering && m.failedInARow >= LINE_NOT_ANSWERING_AFTER) {
        m.answering = false;
        m.retryAfterMs = LINE_RETRY_FIRST_MS;
        for (CLineListener* listener : m_listeners)
            listener->OnModuleAnswering(index, false);
    } else if (!m.answering) {
        m.retryAfterMs = std::min(m.retryAfterMs * 2, LINE_RETRY_LONGEST_MS);
    }
    if (!m.answering)
        m.nextTryMs = nowMs + m.retryAfterMs;
}

MonitorOutputWhy CLineRun::SendOutput(CModuleRun& m, CAlarmChannel& channel,
                                      std::uint32_t& confirmed, ModuleStatus& status) {
    const MonitorOutputWhy why = channel.OutputDue(m.ticks, confirmed);
    if (why == MonitorOutputWhy::None)
        return why;
    status =
        ModuleLinkSetOutput(m.link, channel.Output(), static_cast<std::int32_t>(channel.Alarm()));
    ++m_nTickExchanges;
    channel.OutputAnswered(status, confirmed);
    return why;
}
