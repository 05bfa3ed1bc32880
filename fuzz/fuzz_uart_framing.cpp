// Fuzzes the serial library's reply framing: the input is cut into chunks (sizes taken from
// the input itself) and fed as reads from the line would arrive, the first reply after the
// command (chosen by the input too) whose echo may lead it. Checks against a byte-by-byte
// model, and that nothing is written outside the 20-byte reply area (guard bytes around it).
#include "uart/framing.h"
#include "uart/uart.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int GUARD = 16;
constexpr unsigned char GUARD_BYTE = 0xA5;

struct CGuardedReply {
    unsigned char before[GUARD];
    char area[UART_REPLY_SIZE];
    unsigned char after[GUARD];
};

void Check(bool ok) {
    if (!ok)
        std::abort();
}

bool GuardsIntact(const CGuardedReply& r) {
    for (int i = 0; i < GUARD; ++i)
        if (r.before[i] != GUARD_BYTE || r.after[i] != GUARD_BYTE)
            return false;
    return true;
}

bool IsReplyStart(char c) {
    return UART_REPLY_STARTS.find(c) != std::string_view::npos;
}

// Commands sent before the reply: ones whose echo is looked for, and ones whose is not.
const std::string COMMANDS[] = {
    "~0175", "#011001", "$016", "~", std::string(19, '~'), std::string(20, '~'), "", "!19",
};

// Expected outcome of one reply starting at `data`, byte by byte.
struct CModel {
    UartFrameState state = UartFrameState::Incomplete;
    std::string text;
};

CModel Expect(const char* data, std::size_t size, std::size_t& used) {
    CModel m;
    for (used = 0; used < size; ++used) {
        const char c = data[used];
        if (c == '\r') {
            m.state = UartFrameState::Complete;
            ++used;
            return m;
        }
        if (c == '\0') {
            m.state = UartFrameState::BadByte;
            ++used;
            return m;
        }
        if (!m.text.empty() && IsReplyStart(c) && IsReplyStart(m.text[0])) {
            m.state = UartFrameState::Joined;
            return m;
        }
        if (m.text.size() == UART_REPLY_SIZE - 1) {
            m.state = UartFrameState::TooLong;
            return m;
        }
        m.text += c;
    }
    return m;
}

} // namespace

// The model of the first reply: a first line exactly the command, from a command that begins
// no reply and fits the area, is our echo and is skipped.
CModel ExpectAfterEcho(const std::string& command, const char* data, std::size_t size,
                       std::size_t& used) {
    CModel first = Expect(data, size, used);
    const bool mayEcho =
        !command.empty() && command.size() < UART_REPLY_SIZE && !IsReplyStart(command[0]);
    if (!mayEcho || first.state != UartFrameState::Complete || first.text != command)
        return first;
    std::size_t more = 0;
    CModel reply = Expect(data + used, size - used, more);
    used += more;
    return reply;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* raw, std::size_t rawSize) {
    if (rawSize < 1)
        return 0;
    // First byte: seed of the chunk sizes (1..16 bytes per read); its top bits the command.
    unsigned chunkSeed = raw[0];
    const std::string& command = COMMANDS[raw[0] >> 5];
    const char* data = reinterpret_cast<const char*>(raw + 1);
    const std::size_t size = rawSize - 1;

    std::size_t pos = 0;
    while (pos < size) {
        // Only the exchange's first line may be the echo.
        const bool first = pos == 0;
        std::size_t modelUsed = 0;
        const CModel model = first ? ExpectAfterEcho(command, data, size, modelUsed)
                                   : Expect(data + pos, size - pos, modelUsed);
        UartEchoState echo = first ? UartEchoStart(command) : UartEchoState::None;

        CGuardedReply r;
        std::memset(&r, GUARD_BYTE, sizeof r);
        r.area[0] = '\0';
        int length = 0;
        std::size_t taken = 0;
        std::size_t chunkEnd = 0; // where the last read given to the framing ends
        UartFrameResult res{UartFrameState::Incomplete, 0};
        while (pos + taken < size) {
            chunkSeed = chunkSeed * 1103515245u + 12345u;
            std::size_t chunk = 1 + (chunkSeed >> 16) % 16;
            if (chunk > size - pos - taken)
                chunk = size - pos - taken;
            res = UartFrameAfterEcho(command, echo, data + pos + taken, chunk, r.area, length);
            chunkEnd = taken + chunk;
            Check(GuardsIntact(r));
            Check(res.consumed <= chunk);
            Check(length >= 0 && length < UART_REPLY_SIZE);
            Check(std::memchr(r.area, '\0', UART_REPLY_SIZE) != nullptr);
            Check(static_cast<int>(std::strlen(r.area)) == length);
            // Behind the text only NULs or the untouched fill: no trace of a taken-off echo.
            for (int i = length; i < UART_REPLY_SIZE; ++i)
                Check(r.area[i] == '\0' || static_cast<unsigned char>(r.area[i]) == GUARD_BYTE);
            taken += res.consumed;
            if (res.state != UartFrameState::Incomplete)
                break;
            Check(res.consumed == chunk);
        }
        // A carriage return with bytes behind it in the same read: two replies in one burst.
        const bool followed = model.state == UartFrameState::Complete && taken < chunkEnd;
        Check(res.state == (followed ? UartFrameState::Followed : model.state));
        Check(taken == modelUsed);
        Check(model.text == std::string(r.area, static_cast<std::size_t>(length)));
        if (res.state == UartFrameState::TooLong) {
            // The caller discards the rest of an overlong reply up to its carriage return.
            const char* rest = data + pos + taken;
            const std::size_t restSize = size - pos - taken;
            const void* cr = std::memchr(rest, '\r', restSize);
            Check(UartHasCarriageReturn(rest, restSize) == (cr != nullptr));
            if (cr == nullptr)
                break;
            taken = static_cast<std::size_t>(static_cast<const char*>(cr) - data) + 1 - pos;
        }
        if (taken == 0)
            break;
        pos += taken;
    }

    // The same bytes in one read, into a heap area of exactly 20 bytes, so AddressSanitizer
    // sees any write past it.
    char* area = new char[UART_REPLY_SIZE];
    area[0] = '\0';
    int length = 0;
    UartFrameReply(data, size, area, length);
    Check(length >= 0 && length < UART_REPLY_SIZE && area[length] == '\0');
    delete[] area;
    return 0;
}
