// Reply framing: carriage-return terminated text into a 20-byte area.
#include "uart/framing.h"

#include "uart/uart.h"

#include <cstring>

namespace {
constexpr char CR = '\r';
constexpr int MAX_REPLY_CHARS = UART_REPLY_SIZE - 1; // room for the NUL

bool IsReplyStart(char c) {
    return UART_REPLY_STARTS.find(c) != std::string_view::npos;
}
} // namespace

UartFrameResult UartFrameReply(const char* data, std::size_t size, char* reply, int& length) {
    if (length < 0 || length > MAX_REPLY_CHARS)
        return {UartFrameState::TooLong, 0};
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == CR)
            return {i + 1 < size ? UartFrameState::Followed : UartFrameState::Complete, i + 1};
        if (c == '\0')
            return {UartFrameState::BadByte, i + 1};
        // A reply cut short and the next one run together ("!1" + "!19") must not pass for one.
        if (length > 0 && IsReplyStart(c) && IsReplyStart(reply[0]))
            return {UartFrameState::Joined, i};
        if (length == MAX_REPLY_CHARS)
            return {UartFrameState::TooLong, i};
        reply[length++] = c;
        reply[length] = '\0';
    }
    return {UartFrameState::Incomplete, size};
}

bool UartHasCarriageReturn(const char* data, std::size_t size) {
    return size > 0 && std::memchr(data, CR, size) != nullptr;
}
