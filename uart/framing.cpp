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

UartEchoState UartEchoStart(std::string_view command) {
    // Commands begin with '#' or '~', replies with one of UART_REPLY_STARTS, so a line that is
    // exactly the command was sent by us. A command that could begin a reply (or the empty
    // one, whose echo would be an empty reply) has no echo we could tell apart.
    if (command.empty() || command.size() > static_cast<std::size_t>(MAX_REPLY_CHARS) ||
        IsReplyStart(command.front()) ||
        command.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos)
        return UartEchoState::None;
    return UartEchoState::Possible;
}

UartFrameResult UartFrameAfterEcho(std::string_view command, UartEchoState& echo, const char* data,
                                   std::size_t size, char* reply, int& length) {
    UartFrameResult framed = UartFrameReply(data, size, reply, length);
    if (echo != UartEchoState::Possible || framed.state == UartFrameState::Incomplete)
        return framed;
    const bool ended =
        framed.state == UartFrameState::Complete || framed.state == UartFrameState::Followed;
    // Only the exact bytes sent, CR included, at the very front are ours: anything else is
    // left to fail as the reply it is.
    if (!ended || std::string_view(reply, static_cast<std::size_t>(length)) != command) {
        echo = UartEchoState::None;
        return framed;
    }
    echo = UartEchoState::Taken;
    // No trace of the echo may stay in the area: callers read it to its end.
    std::memset(reply, '\0', static_cast<std::size_t>(length) + 1);
    length = 0;
    const std::size_t echoed = framed.consumed;
    framed = UartFrameReply(data + echoed, size - echoed, reply, length);
    framed.consumed += echoed;
    return framed;
}

bool UartHasCarriageReturn(const char* data, std::size_t size) {
    return size > 0 && std::memchr(data, CR, size) != nullptr;
}
