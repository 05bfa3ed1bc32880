// The benchmarks' module and window.
#include "bench/fakemodule.h"

#include "module/module.h"
#include "runtime/disk.h"
#include "uart/uart.h"

#include <cstdio>

// The value goes out as unsigned hex: 25 becomes "!19", and a negative one its 32-bit pattern, so
// -1 becomes "!FFFFFFFF".
void CBenchModule::SetTemperature(std::int32_t temperature, bool readFails) {
    char reply[MODULE_REPLY_SIZE] = {};
    std::snprintf(reply, sizeof reply, "!%X", static_cast<unsigned>(temperature));
    uart.readReply = reply;
    uart.readResult = readFails ? UART_ERR_TIMEOUT : 0;
}

void BenchInstallModule(CBenchModule* module) {
    if (module == nullptr) {
        CFakeUart::Remove();
        return;
    }
    // "#AA1cDD": output c to DD; the clear "#AA0000" switches nothing that was on here.
    module->uart.onExchange = [module](const std::string& command) {
        if (command.size() != 7 || command[3] != '1' || command[4] != '0')
            return;
        const int state = command[6] - '0';
        // Only a change counts: "#011001" sent twice from off adds one switch, and firstOnReading
        // keeps the first reading.
        if (state != module->output0) {
            ++module->output0Switches;
            if (state == 1 && module->firstOnReading == 0)
                module->firstOnReading = module->reading;
        }
        module->output0 = state;
    };
    module->uart.Install();
}

bool CBenchWindow::QueryFreeSpace(std::uint64_t& freeToCaller, std::uint64_t& total) {
    if (m_bRealDisk)
        return MonitorQuerySystemDriveFree(freeToCaller, total);
    // ULL makes the shift 64 bits wide; 200 << 30 would overflow an int.
    freeToCaller = 50ULL << 30;
    total = 200ULL << 30;
    return true;
}
