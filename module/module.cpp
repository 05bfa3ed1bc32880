// The one-module face of the module link (the connection the dialog opens), the read reply's
// form, and the codes' texts.
#include "module/module.h"

#include "uart/uart.h"

#include <cstring>
#include <iterator>
#include <map>
#include <span>

std::uint8_t g_modulePort = 0;
std::uint8_t g_moduleAddress = 0;

namespace {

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

ModuleStatus ModuleOpen(std::int32_t comPort, std::int32_t baud, std::int32_t address) {
    if (address > 255 || address < 1)
        return MODULE_ERR_ADDRESS;
    ModuleClose();
    const ModuleStatus status = ModuleLinkOpenPort(comPort, baud, g_modulePort);
    if (status != MODULE_OK)
        return status;
    g_moduleAddress = static_cast<std::uint8_t>(address & 0xFF);
    return MODULE_OK;
}

void ModuleClose() {
    ModuleLinkClosePort(g_modulePort);
    g_modulePort = 0;
}

ModuleStatus ModuleClearOutputs() {
    return ModuleLinkClearOutputs({g_modulePort, g_moduleAddress});
}

ModuleStatus ModuleSetOutput(std::int32_t channel, std::int32_t state) {
    return ModuleLinkSetOutput({g_modulePort, g_moduleAddress}, channel, state);
}

ModuleStatus ModuleReadValue(std::int32_t channel, std::int32_t& value) {
    return ModuleLinkReadValue({g_modulePort, g_moduleAddress}, channel, value);
}

bool ModuleParseReading(const char* reply, int size, std::int32_t& value) {
    if (size < 1 || reply[0] != '!')
        return false;
    int i = 1;
    bool negative = false;
    if (i < size && (reply[i] == '+' || reply[i] == '-')) {
        negative = reply[i] == '-';
        ++i;
    }
    const int firstDigit = i;
    std::int64_t magnitude = 0;
    for (; i < size && HexDigit(reply[i]) >= 0; ++i) {
        if (i - firstDigit == MODULE_MAX_HEX_DIGITS)
            return false;
        magnitude = magnitude * 16 + HexDigit(reply[i]);
    }
    if (i == firstDigit || i == size)
        return false; // no digit, or no NUL ends the text inside the area
    for (int rest = i; rest < size; ++rest)
        if (reply[rest] != '\0')
            return false;
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT32_MAX || signedValue < INT32_MIN)
        return false;
    value = static_cast<std::int32_t>(signedValue);
    return true;
}

bool ModuleAnswered(ModuleStatus status) {
    return status == MODULE_ERR_REPLY || status == UART_ERR_BAD_REPLY ||
           status == UART_ERR_REPLY_TOO_LONG;
}

namespace {

const ModuleCodeHelp MODULE_CODE_HELP[] = {
    {MODULE_ERR_NOT_OPEN, "no connection is open",
     "A program error: press Active again; report it if it persists."},
    {MODULE_ERR_ADDRESS, "address outside 1..255",
     "Enter the module's address, a number from 1 to 255."},
    {MODULE_ERR_CHANNEL, "channel outside 0..2", "A program error: please report it."},
    {MODULE_ERR_STATE, "output state outside 0..1", "A program error: please report it."},
    {MODULE_ERR_REPLY,
     "the answer to a read was not exactly ! and a hexadecimal number (an optional sign, at most "
     "8 digits, within 32 bits, nothing after it), or the answer to an output command was not "
     "exactly >",
     "The module refused the command (it answers ?), or something answers but not as a Norvak "
     "module: check the address, the baud rate, and that the device on this port is the "
     "module."},
};

} // namespace

std::vector<ModuleCodeHelp> ModuleCodeHelpTable() {
    const std::span<const UartCodeHelp> line = UartCodeHelpTable();
    std::vector<ModuleCodeHelp> table(line.begin(), line.end());
    table.insert(table.end(), std::begin(MODULE_CODE_HELP), std::end(MODULE_CODE_HELP));
    return table;
}

const char* ModuleStatusText(ModuleStatus status) {
    // Built once from the table, as the serial library's own texts are.
    static const std::map<ModuleStatus, std::string> TEXTS = [] {
        std::map<ModuleStatus, std::string> texts;
        for (const ModuleCodeHelp& help : MODULE_CODE_HELP)
            texts[help.code] = UartCodeHelpLine(help);
        return texts;
    }();
    const auto it = TEXTS.find(status);
    return it != TEXTS.end() ? it->second.c_str() : UartResultText(status);
}

std::string ModuleDeviceName(std::int32_t comPort) {
    return UartDevicePath(comPort);
}

std::string ModulePortNote(std::int32_t comPort) {
    return UartPortNote(comPort);
}

bool ModuleEchoSeen(std::int32_t comPort) {
    return UartEchoSeen(comPort);
}

std::uint64_t ModuleLateBytes(std::int32_t comPort) {
    return UartLateBytes(comPort);
}
