// The benchmarks' module and window.
#include "bench/fakemodule.h"

#include "module/module.h"
#include "runtime/disk.h"
#include "uart/uart.h"

#include <cstdio>
#include <cstring>

namespace {

CBenchModule* g_pModule = nullptr;

std::uint16_t FakeOpen(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    return 0;
}

std::uint16_t FakeClose(std::uint8_t) {
    return 0;
}

std::uint16_t FakeExchange(std::uint8_t, const char* command, char* reply, std::int32_t,
                           std::int32_t, std::uint16_t*) {
    CBenchModule& module = *g_pModule;
    if (command[0] == '~') {
        if (module.readFails)
            return UART_ERR_TIMEOUT;
        std::snprintf(reply, MODULE_REPLY_SIZE, "!%X", static_cast<unsigned>(module.temperature));
        return 0;
    }
    // "#AA1cDD": output c to DD; the clear "#AA0000" switches nothing that was on here.
    if (std::strlen(command) == 7 && command[3] == '1' && command[4] == '0') {
        const int state = command[6] - '0';
        if (state != module.output0) {
            ++module.output0Switches;
            if (state == 1 && module.firstOnReading == 0)
                module.firstOnReading = module.reading;
        }
        module.output0 = state;
    }
    std::strcpy(reply, ">");
    return 0;
}

const ModuleUartEntries FAKE_ENTRIES = {FakeOpen, FakeClose, FakeExchange};

} // namespace

void BenchInstallModule(CBenchModule* module) {
    g_pModule = module;
    ModuleSetUartEntries(module != nullptr ? &FAKE_ENTRIES : nullptr);
}

bool CBenchWindow::QueryFreeSpace(std::uint64_t& freeToCaller, std::uint64_t& total) {
    if (m_bRealDisk)
        return MonitorQuerySystemDriveFree(freeToCaller, total);
    freeToCaller = 50ULL << 30;
    total = 200ULL << 30;
    return true;
}
