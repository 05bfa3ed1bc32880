// The module and the window as the in-process benchmarks need them: the tests' fake serial
// library answering at once from memory (the temperature they set, a read that fails when
// asked, output 0's switches counted), and a window that keeps its texts, with a fixed or the
// real disk.
#pragma once

#include "app/memorywindow.h"
#include "common/fakeuart.h"
#include "monitor/diskquery.h"

#include <cstdint>
#include <string>

struct CBenchModule {
    CFakeUart uart;          // reads answer 25 C until SetTemperature
    int reading = 0;         // set by the caller: the reading now being taken
    int output0 = 0;         // output 0 as last commanded
    int output0Switches = 0; // times a command changed output 0
    int firstOnReading = 0;  // the reading at which output 0 first went on, 0 before

    // Reads answer `temperature`, or get no answer (code 6) when `readFails`.
    void SetTemperature(std::int32_t temperature, bool readFails = false);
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
