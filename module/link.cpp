// The module link: the serial library's entries, the command texts and the acknowledgement.
#include "module/link.h"

#include "module/module.h"
#include "uart/uart.h"

#include <cstdio>

// The link's reply area must be the one the library fills, no smaller.
static_assert(MODULE_REPLY_SIZE == UART_REPLY_SIZE);

namespace {

constexpr std::int32_t UART_DATA_BITS = 8;
constexpr std::int32_t UART_PARITY = 0;
constexpr std::int32_t UART_STOP_BITS = 0;
constexpr std::int32_t UART_TIMEOUT_MS = 300;
constexpr std::int32_t UART_FLAGS = 0;
// Longest command is "~2557N" or "#2551cDD": 8 characters and the NUL.
constexpr int COMMAND_SIZE = 16;

const ModuleUartEntries g_realEntries = {UartOpen, UartClose, UartExchange};
const ModuleUartEntries* g_entries = &g_realEntries;

ModuleStatus Exchange(const ModuleLink& link, const char* command, char* reply) {
    // The library may record the round trip here; nothing reads it.
    std::uint16_t linkWord = 0;
    return g_entries->exchange(link.port, command, reply, UART_TIMEOUT_MS, UART_FLAGS, &linkWord);
}

// Sends an output command. The module acknowledges one it carried out with ">" alone; a
// refusal ("?"), a garbled reply or ">" with noise after it must not pass for success, or a
// lost alarm is never sent again.
ModuleStatus ExchangeOutputCommand(const ModuleLink& link, const char* command) {
    // Zeroed, so a reply that held a NUL shows as bytes after the end of its text.
    char reply[MODULE_REPLY_SIZE] = {};
    const ModuleStatus status = Exchange(link, command, reply);
    if (status != 0)
        return status;
    if (reply[0] != '>')
        return MODULE_ERR_REPLY;
    for (int i = 1; i < MODULE_REPLY_SIZE; ++i)
        if (reply[i] != '\0')
            return MODULE_ERR_REPLY;
    return MODULE_OK;
}

} // namespace

void ModuleSetUartEntries(const ModuleUartEntries* entries) {
    g_entries = entries != nullptr ? entries : &g_realEntries;
}

ModuleStatus ModuleLinkOpenPort(std::int32_t comPort, std::int32_t baud, std::uint8_t& port) {
    const ModuleStatus status =
        g_entries->open(comPort, baud, UART_DATA_BITS, UART_PARITY, UART_STOP_BITS);
    if (status == MODULE_OK)
        port = static_cast<std::uint8_t>(comPort & 0xFF);
    return status;
}

void ModuleLinkClosePort(std::uint8_t port) {
    if (port != 0)
        g_entries->close(port);
}

ModuleStatus ModuleLinkClearOutputs(const ModuleLink& link) {
    if (link.port == 0)
        return MODULE_ERR_NOT_OPEN;
    char command[COMMAND_SIZE];
    std::snprintf(command, sizeof command, "#%02d0000", link.address);
    return ExchangeOutputCommand(link, command);
}

ModuleStatus ModuleLinkSetOutput(const ModuleLink& link, std::int32_t channel, std::int32_t state) {
    if (link.port == 0)
        return MODULE_ERR_NOT_OPEN;
    if (channel > 2 || channel < 0)
        return MODULE_ERR_CHANNEL;
    if (state > 1 || state < 0)
        return MODULE_ERR_STATE;
    char command[COMMAND_SIZE];
    std::snprintf(command, sizeof command, "#%02d1%d%02d", link.address, channel, state);
    return ExchangeOutputCommand(link, command);
}

ModuleStatus ModuleLinkReadValue(const ModuleLink& link, std::int32_t channel,
                                 std::int32_t& value) {
    if (link.port == 0)
        return MODULE_ERR_NOT_OPEN;
    if (channel > 2 || channel < 0)
        return MODULE_ERR_CHANNEL;
    value = 0;
    char command[COMMAND_SIZE];
    std::snprintf(command, sizeof command, "~%02d7%d", link.address, channel + 5);
    // Zeroed, so a reply that held a NUL shows as bytes after the end of its text.
    char reply[MODULE_REPLY_SIZE] = {};
    const ModuleStatus status = Exchange(link, command, reply);
    if (status != 0)
        return status;
    // Anything but the exact reading form is line noise, not a reading: taken as one, "!2"
    // of a garbled "!2F" would switch a holding temperature alarm off.
    if (!ModuleParseReading(reply, MODULE_REPLY_SIZE, value))
        return MODULE_ERR_REPLY;
    return MODULE_OK;
}
