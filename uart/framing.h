// Reply framing: bytes from the line in, reply text out. Pure: no I/O, no clock.
#pragma once

#include <cstddef>
#include <string_view>

// The characters a module reply begins with: '!' a reading, '>' an output command done, '?' a
// refusal. None occurs later in a reply, so one inside a reply means two replies ran together.
constexpr std::string_view UART_REPLY_STARTS = "!>?";

// Where a reply stands after a run of bytes was framed.
enum class UartFrameState {
    Incomplete, // no carriage return yet; more bytes may follow
    Complete,   // the carriage return arrived; the reply text is final
    Followed,   // the carriage return arrived with more bytes behind it in the same run: a
                // module sends one reply per command, so two answers came in one burst
    TooLong,    // a character did not fit the reply area
    BadByte,    // a NUL arrived, which a NUL-terminated reply cannot carry
    Joined,     // a second reply began inside this one, which was cut short
};

// What UartFrameReply did with the bytes it was given.
struct UartFrameResult {
    UartFrameState state;
    std::size_t consumed; // bytes taken from `data`; the rest belongs to no reply
};

// Appends `data` (`size` bytes) to the reply held in `reply` (UART_REPLY_SIZE bytes, `length`
// characters so far), up to and including the first carriage return, which is not stored.
// Keeps `reply` NUL-terminated and never writes past UART_REPLY_SIZE bytes; `length` must be
// 0..UART_REPLY_SIZE-1 on entry. A reply that began with one of UART_REPLY_STARTS and meets
// another one is Joined, its text only what came before. A carriage return that is not the
// run's last byte gives Followed instead of Complete, with the same text.
UartFrameResult UartFrameReply(const char* data, std::size_t size, char* reply, int& length);

// Whether the first line of an exchange may still be our own echo: a 2-wire RS-485 adapter
// without echo suppression hands back every byte sent, before the module's reply.
enum class UartEchoState {
    Possible, // the first line has not ended yet and may be the echo
    Taken,    // the first line was exactly the command: taken off, the reply follows it
    None,     // no echo: the command cannot be told from a reply, or the first line was other
};

// The echo state an exchange of `command` (the text sent before its CR) begins with: Possible
// only for 1..UART_REPLY_SIZE-1 characters whose first begins no reply (UART_REPLY_STARTS), so
// that no reply can ever pass for the echo; None otherwise.
UartEchoState UartEchoStart(std::string_view command);

// Frames as UartFrameReply does, except that while `echo` is Possible a first line (up to its
// CR) that is exactly `command` is our echo: it is taken off (`echo` becomes Taken) and the
// framing goes on with the bytes behind it. Any other first line, a partial or garbled echo
// too, is the reply as it stands (`echo` becomes None). `consumed` counts the echo's bytes.
UartFrameResult UartFrameAfterEcho(std::string_view command, UartEchoState& echo, const char* data,
                                   std::size_t size, char* reply, int& length);

// True when `data` (`size` bytes) holds a carriage return, which ends a reply being discarded.
bool UartHasCarriageReturn(const char* data, std::size_t size);
