// The simulated module's command handling: framing of received bytes into commands, the three
// commands at its address, and the escaping used in the log. Plain functions, no I/O.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr int SIM_OUTPUTS = 3;
constexpr std::size_t SIM_MAX_COMMAND = 64;
constexpr char SIM_CR = '\r';

enum class SimCommandKind {
    NotForUs,  // another address or not parseable: no reply
    Clear,     // "#AA0000"
    SetOutput, // "#AA1cDD"
    Read,      // "~AA7N"
    Unknown,   // something else at our address: "?AA"
};

struct CSimCommand {
    SimCommandKind kind = SimCommandKind::NotForUs;
    int channel = 0;
    int state = 0;
};

struct CSimOutputChange {
    int channel = 0;
    int state = 0;
};

// Received bytes not yet ended by a CR; past SIM_MAX_COMMAND characters the rest is dropped.
struct CSimLineBuffer {
    std::string text;
};

// Appends `bytes` to `buffer` and returns every command a CR completed, without the CR.
std::vector<std::string> SimFeedBytes(CSimLineBuffer& buffer, std::string_view bytes);

// The address as the commands write it: at least two decimal digits.
std::string SimFormatAddress(int address);

// A value as the read reply writes it: upper-case hexadecimal, negative with a leading '-'.
std::string SimFormatValue(int value);

// Classifies one complete command for the module at `address`.
CSimCommand SimParseCommand(std::string_view command, int address);

// Switches the outputs as a clear or set command says; returns the outputs that changed.
std::vector<CSimOutputChange> SimApplyCommand(int (&outputs)[SIM_OUTPUTS],
                                              const CSimCommand& command);

// The module's reply (without CR) to `command`, or nothing when it does not answer.
std::optional<std::string> SimAnswer(const CSimCommand& command, int address, int temperature);

// Bytes as the log shows them: outside 0x20..0x7E and the backslash as \xHH.
std::string SimEscape(std::string_view bytes);

// Text with \xHH (and \\) escapes as bytes; nothing when an escape is malformed.
std::optional<std::string> SimUnescape(std::string_view text);
