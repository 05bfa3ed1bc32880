// Module link: command texts, argument checks and the read reply's conversion.
#include "module/module.h"

#include "uart/uart.h"

#include <cstdio>
#include <cstring>
#include <map>

std::uint8_t g_modulePort = 0;
std::uint8_t g_moduleAddress = 0;
std::uint16_t g_moduleLinkWord = 0;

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

// Exchanges by result; only the link's thread touches it.
std::map<ModuleStatus, std::uint64_t> g_exchangeCounts;

// Counts one exchange under the result the link gives for it, and passes that result on.
ModuleStatus Counted(ModuleStatus status) {
    ++g_exchangeCounts[status];
    return status;
}

ModuleStatus Exchange(const char* command, char* reply) {
    return g_entries->exchange(g_modulePort, command, reply, UART_TIMEOUT_MS, UART_FLAGS,
                               &g_moduleLinkWord);
}

// Sends an output command. The module acknowledges one it carried out with ">"; a refusal
// ("?") or a garbled reply must not pass for success, or a lost alarm is never sent again.
ModuleStatus ExchangeOutputCommand(const char* command) {
    char reply[MODULE_REPLY_SIZE] = {};
    const ModuleStatus status = Exchange(command, reply);
    if (status != 0)
        return Counted(status);
    return Counted(reply[0] == '>' ? MODULE_OK : MODULE_ERR_REPLY);
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

void ModuleSetUartEntries(const ModuleUartEntries* entries) {
    g_entries = entries != nullptr ? entries : &g_realEntries;
}

ModuleStatus ModuleOpen(std::int32_t comPort, std::int32_t baud, std::int32_t address) {
    if (address > 255 || address < 1)
        return MODULE_ERR_ADDRESS;
    ModuleClose();
    const ModuleStatus status =
        g_entries->open(comPort, baud, UART_DATA_BITS, UART_PARITY, UART_STOP_BITS);
    if (status != 0)
        return status;
    g_modulePort = static_cast<std::uint8_t>(comPort & 0xFF);
    g_moduleAddress = static_cast<std::uint8_t>(address & 0xFF);
    return MODULE_OK;
}

void ModuleClose() {
    if (g_modulePort != 0) {
        g_entries->close(g_modulePort);
        g_modulePort = 0;
    }
}

ModuleStatus ModuleClearOutputs() {
    if (g_modulePort == 0)
        return MODULE_ERR_NOT_OPEN;
    char command[COMMAND_SIZE];
    std::snprintf(command, sizeof command, "#%02d0000", g_moduleAddress);
    return ExchangeOutputCommand(command);
}

ModuleStatus ModuleSetOutput(std::int32_t channel, std::int32_t state) {
    if (g_modulePort == 0)
        return MODULE_ERR_NOT_OPEN;
    if (channel > 2 || channel < 0)
        return MODULE_ERR_CHANNEL;
    if (state > 1 || state < 0)
        return MODULE_ERR_STATE;
    char command[COMMAND_SIZE];
    std::snprintf(command, sizeof command, "#%02d1%d%02d", g_moduleAddress, channel, state);
    return ExchangeOutputCommand(command);
}

ModuleStatus ModuleReadValue(std::int32_t channel, std::int32_t& value) {
    if (g_modulePort == 0)
        return MODULE_ERR_NOT_OPEN;
    if (channel > 2 || channel < 0)
        return MODULE_ERR_CHANNEL;
    value = 0;
    char command[COMMAND_SIZE];
    std::snprintf(command, sizeof command, "~%02d7%d", g_moduleAddress, channel + 5);
    char reply[MODULE_REPLY_SIZE] = {};
    const ModuleStatus status = Exchange(command, reply);
    if (status != 0)
        return Counted(status);
    // A library that left the area unterminated must not make the parse read past it.
    reply[MODULE_REPLY_SIZE - 1] = '\0';
    if (reply[0] != '!')
        return Counted(MODULE_ERR_REPLY);
    // A "!" with no number after it is line noise, not a reading of 0: taken as 0 it would
    // switch a holding temperature alarm off.
    if (!ModuleParseHex(reply + 1, MODULE_REPLY_SIZE - 1, value))
        return Counted(MODULE_ERR_REPLY);
    return Counted(MODULE_OK);
}

bool ModuleParseHex(const char* text, int size, std::int32_t& value) {
    int i = 0;
    while (i < size && text[i] != '\0' && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < size && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // "0x" counts as a prefix only when a hex digit follows; otherwise the "0" is the number.
    if (i + 2 < size && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        HexDigit(text[i + 2]) >= 0)
        i += 2;
    // Accumulate the magnitude, saturating well above the int32 range.
    constexpr std::int64_t SATURATED = std::int64_t{1} << 40;
    std::int64_t magnitude = 0;
    const int firstDigit = i;
    for (; i < size; ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0)
            break;
        magnitude = magnitude * 16 + digit;
        if (magnitude > SATURATED)
            magnitude = SATURATED;
    }
    if (i == firstDigit)
        return false;
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT32_MAX)
        value = INT32_MAX;
    else if (signedValue < INT32_MIN)
        value = INT32_MIN;
    else
        value = static_cast<std::int32_t>(signedValue);
    return true;
}

const char* ModuleStatusText(ModuleStatus status) {
    switch (status) {
    case MODULE_OK:
        return "Success.";
    case MODULE_ERR_NOT_OPEN:
        return "No connection with the module is open: press Active to open one.";
    case MODULE_ERR_ADDRESS:
        return "The module address must be a number from 1 to 255.";
    case MODULE_ERR_CHANNEL:
        return "The channel must be 0, 1 or 2.";
    case MODULE_ERR_STATE:
        return "The output state must be 0 or 1.";
    case MODULE_ERR_REPLY:
        return "The module refused the command or its reply was not understood: check the "
               "address, the baud rate and the wiring.";
    default:
        return UartResultText(status);
    }
}

std::string ModuleDeviceName(std::int32_t comPort) {
    return UartDevicePath(comPort);
}

std::uint64_t ModuleExchangeCount(ModuleStatus code) {
    const auto it = g_exchangeCounts.find(code);
    return it != g_exchangeCounts.end() ? it->second : 0;
}

std::vector<ModuleStatus> ModuleExchangeCodes() {
    std::vector<ModuleStatus> codes;
    for (const auto& [code, count] : g_exchangeCounts)
        if (count != 0)
            codes.push_back(code);
    return codes;
}

void ModuleResetExchangeCounts() {
    g_exchangeCounts.clear();
}
