#include "fakeuart.h"

#include "module/module.h"

#include <algorithm>
#include <cstring>

namespace {

CFakeUart* g_fakeUart = nullptr;

void Record(const std::string& entry) {
    if (g_fakeUart->log != nullptr)
        g_fakeUart->log->push_back(entry);
}

std::uint16_t FakeOpen(std::int32_t comPort, std::int32_t baud, std::int32_t dataBits,
                       std::int32_t parity, std::int32_t stopBits) {
    Record("uart open " + std::to_string(comPort) + " " + std::to_string(baud) + " " +
           std::to_string(dataBits) + " " + std::to_string(parity) + " " +
           std::to_string(stopBits));
    return g_fakeUart->openResult;
}

std::uint16_t FakeClose(std::uint8_t port) {
    Record("uart close " + std::to_string(port));
    return 0;
}

std::uint16_t FakeExchange(std::uint8_t port, const char* command, char* reply,
                           std::int32_t timeoutMs, std::int32_t flags, std::uint16_t* linkWord) {
    CFakeUart& fake = *g_fakeUart;
    const std::string text = command;
    // Without a log nothing is built: the benchmarks time ticks through this fake.
    if (fake.log != nullptr && fake.logArguments)
        Record("uart exchange " + std::to_string(port) + " " + text + " " +
               std::to_string(timeoutMs) + " " + std::to_string(flags) +
               (linkWord != nullptr ? " link" : " ?"));
    else if (fake.log != nullptr)
        Record("uart exchange " + text);
    std::uint16_t result = 0;
    std::string answer = fake.ackReply;
    if (text[0] == '~') {
        answer = fake.readReply;
        if (!fake.readReplies.empty()) {
            answer = fake.readReplies.front();
            fake.readReplies.pop_front();
        }
        result = fake.readResult;
    } else if (text.size() == 7 && text[3] == '0') {
        result = fake.clearResult;
    } else if (!fake.setResults.empty()) {
        result = fake.setResults.front();
        fake.setResults.pop_front();
    }
    if (fake.answer)
        result = fake.answer(text, answer);
    if (fake.unterminatedReply) {
        std::memset(reply, 'F', MODULE_REPLY_SIZE);
        reply[0] = '!';
    } else {
        // As the library stores a reply: at most 19 bytes and a NUL (NULs inside kept).
        const std::size_t n = std::min<std::size_t>(answer.size(), MODULE_REPLY_SIZE - 1);
        std::memcpy(reply, answer.data(), n);
        reply[n] = '\0';
    }
    if (fake.onExchange)
        fake.onExchange(text);
    return result;
}

const ModuleUartEntries FAKE_ENTRIES = {FakeOpen, FakeClose, FakeExchange};

} // namespace

void CFakeUart::Install() {
    // The pointer is set before the entries because they dereference it; the fake must outlive its
    // use, until Remove.
    g_fakeUart = this;
    ModuleSetUartEntries(&FAKE_ENTRIES);
}

void CFakeUart::Remove() {
    ModuleSetUartEntries(nullptr);
    g_fakeUart = nullptr;
}
