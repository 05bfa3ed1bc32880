// The module and the window as the in-process benchmarks need them: a module that answers at
// once from memory (the temperature they set, a read that fails when asked, output 0's
// switches counted), and a window that keeps its texts, with a fixed or the real disk.
#pragma once

#include "monitor/diskquery.h"
#include "monitor/memorywindow.h"

#include <cstdint>
#include <string>

struct CBenchModule {
    std::int32_t temperature = 25;
    bool readFails = false;  // a read gets no answer (code 6)
    int reading = 0;         // set by the caller: the reading now being taken
    int output0 = 0;         // output 0 as last commanded
    int output0Switches = 0; // times a command changed output 0
    int firstOnReading = 0;  // the reading at which output 0 first went on, 0 before
};

// Puts `module` in place of the serial library; null puts the real one back.
void BenchInstallModule(CBenchModule* module);

// Keeps the controls' texts and does nothing else; the disk is a quarter free, or the
// system drive when `realDisk`.
class CBenchWindow : public CMemoryWindow, public CMonitorDiskQuery {
public:
    explicit CBenchWindow(bool realDisk = false) : m_bRealDisk(realDisk) {}

    void ShowMessage(const std::string&) override {}
    void SetTimer(unsigned, unsigned) override {}
    void KillTimer(unsigned) override {}
    void Sleep(unsigned) override {}
    void DispatchWaitingEvents() override {}
    bool QueryFreeSpace(std::uint64_t& freeToCaller, std::uint64_t& total) override;

private:
    bool m_bRealDisk;
};
