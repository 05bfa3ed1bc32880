// A fake serial library behind the module link, in place of the real one's three entries.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// Every call a test records, in order, as text; the fake serial library writes here too.
using CallLog = std::vector<std::string>;

// Records every call into the log (when it has one) as "uart ..." and answers from its script.
struct CFakeUart {
    CFakeUart() = default;
    explicit CFakeUart(CallLog& callLog) : log(&callLog) {}

    CallLog* log = nullptr;
    // Exchange entries with their port, timeout, flags and whether a link word was given:
    // "uart exchange 1 ~0175 300 0 link".
    bool logArguments = false;
    std::uint16_t openResult = 0;
    std::uint16_t clearResult = 0;
    // Results of the set commands, one per command; 0 once empty.
    std::deque<std::uint16_t> setResults;
    std::uint16_t readResult = 0;
    // Replies to reads, one per read; readReply once empty.
    std::deque<std::string> readReplies;
    std::string readReply = "!19";
    // The reply to the clear and the set commands.
    std::string ackReply = ">";
    // Fills the whole reply area with "!FFF...", no NUL, as a broken library might.
    bool unterminatedReply = false;
    // Runs after each exchange is logged, with its command.
    std::function<void(const std::string&)> onExchange;
    // When set, answers every exchange in place of the fields above: the result, and the
    // reply in `reply` (several modules, each with its own answers).
    std::function<std::uint16_t(const std::string& command, std::string& reply)> answer;

    // Puts this fake in place of the serial library until Remove.
    void Install();
    static void Remove();
};
