/*
 * Cuts the bytes a client writes into commands, carries them out on the outputs and words the
 * replies. SimFeedBytes splits the stream at each CR, SimParseCommand classifies a finished
 * command, SimApplyCommand changes the outputs and SimAnswer gives the reply text. Applying and
 * answering are separate steps, so a caller can do one without the other. Nothing is remembered
 * here between calls: the partial line, the outputs and the temperature belong to the caller and
 * are passed in. SimEscape and SimUnescape stand apart and convert between raw bytes and printable
 * text.
 */
#include "sim/module.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::string_view COMMAND_LEADERS = "#~$%@";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Strict parse of the three commands for exactly `address`.
CSimCommand ParseValid(std::string_view cmd, int address) {
    const std::string addr = SimFormatAddress(address);
    const std::size_t a = addr.size();
    CSimCommand result;
    // The size test has to come first: substr throws when its start lies past the end, as it would
    // for an empty command.
    if (cmd.size() < 1 + a || cmd.substr(1, a) != addr)
        return result;
    const std::string_view rest = cmd.substr(1 + a);
    if (cmd[0] == '#' && rest == "0000") {
        result.kind = SimCommandKind::Clear;
    } else if (cmd[0] == '#' && rest.size() == 4 && rest[0] == '1' && rest[1] >= '0' &&
               rest[1] <= '2' && rest[2] == '0' && (rest[3] == '0' || rest[3] == '1')) {
        result.kind = SimCommandKind::SetOutput;
        // At address 1, "#011201" leaves rest as "1201", so output 2 goes on. The test above
        // admits only '0' to '2' here, which keeps channel inside SIM_OUTPUTS.
        result.channel = rest[1] - '0';
        result.state = rest[3] - '0';
    } else if (cmd[0] == '~' && rest.size() == 2 && rest[0] == '7' && rest[1] >= '5' &&
               rest[1] <= '7') {
        result.kind = SimCommandKind::Read;
        result.channel = rest[1] - '5';
    }
    return result;
}

// True when `cmd` is one of the three commands for an address other than `address`.
bool IsValidForOther(std::string_view cmd, int address) {
    for (std::size_t digits = 2; digits <= 3; ++digits) {
        if (cmd.size() < 1 + digits)
            continue;
        int other = 0;
        bool allDigits = true;
        for (std::size_t i = 1; i <= digits; ++i) {
            allDigits = allDigits && IsDigit(cmd[i]);
            other = other * 10 + (cmd[i] - '0');
        }
        // SimFormatAddress does not pad to three digits, so "001" is no spelling of address 1,
        // which is written "01".
        if (!allDigits || other == address || SimFormatAddress(other) != cmd.substr(1, digits))
            continue;
        if (ParseValid(cmd, other).kind != SimCommandKind::NotForUs)
            return true;
    }
    return false;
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

std::vector<std::string> SimFeedBytes(CSimLineBuffer& buffer, std::string_view bytes) {
    std::vector<std::string> commands;
    for (char c : bytes) {
        if (c == SIM_CR) {
            // A CR on an empty buffer yields an empty command, which SimParseCommand classes as
            // NotForUs.
            commands.push_back(buffer.text);
            buffer.text.clear();
        } else if (c != '\n' && buffer.text.size() < SIM_MAX_COMMAND) {
            buffer.text.push_back(c);
        }
    }
    return commands;
}

std::string SimFormatAddress(int address) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", address);
    return text;
}

std::string SimFormatValue(int value) {
    char text[24];
    // The wider type lets the smallest int be negated without overflow.
    const long long wide = value;
    if (wide < 0)
        std::snprintf(text, sizeof text, "-%llX", -wide);
    else
        std::snprintf(text, sizeof text, "%llX", wide);
    return text;
}

CSimCommand SimParseCommand(std::string_view command, int address) {
    CSimCommand result = ParseValid(command, address);
    // Addresses can share leading digits. At address 10, "#1000000" starts with "#10" yet is the
    // clear command of address 100, so it must stay NotForUs rather than become Unknown and draw a
    // reply.
    if (result.kind != SimCommandKind::NotForUs || IsValidForOther(command, address))
        return result;
    const std::string addr = SimFormatAddress(address);
    if (command.size() >= 1 + addr.size() &&
        COMMAND_LEADERS.find(command[0]) != std::string_view::npos &&
        command.substr(1, addr.size()) == addr)
        result.kind = SimCommandKind::Unknown;
    return result;
}

std::vector<CSimOutputChange> SimApplyCommand(int (&outputs)[SIM_OUTPUTS],
                                              const CSimCommand& command) {
    std::vector<CSimOutputChange> changes;
    if (command.kind == SimCommandKind::Clear) {
        for (int channel = 0; channel < SIM_OUTPUTS; ++channel) {
            // An output already at 0 is left out, so the result holds real changes only.
            if (outputs[channel] != 0) {
                outputs[channel] = 0;
                changes.push_back({channel, 0});
            }
        }
    } else if (command.kind == SimCommandKind::SetOutput &&
               outputs[command.channel] != command.state) {
        outputs[command.channel] = command.state;
        changes.push_back({command.channel, command.state});
    }
    return changes;
}

std::optional<std::string> SimAnswer(const CSimCommand& command, int address, int temperature) {
    switch (command.kind) {
    case SimCommandKind::Clear:
    case SimCommandKind::SetOutput:
        return std::string(">");
    case SimCommandKind::Read:
        return "!" + SimFormatValue(command.channel == 0 ? temperature : 0);
    case SimCommandKind::Unknown:
        return "?" + SimFormatAddress(address);
    case SimCommandKind::NotForUs:
        break;
    }
    return std::nullopt;
}

std::string SimEscape(std::string_view bytes) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        // char may be signed; as unsigned char, the byte 0xFF gives the HEX indexes 15 and 15
        // instead of a negative one.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b <= 0x7E && b != '\\') {
            text.push_back(c);
        } else {
            text += "\\x";
            text.push_back(HEX[b >> 4]);
            text.push_back(HEX[b & 0xF]);
        }
    }
    return text;
}

std::optional<std::string> SimUnescape(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes.push_back(text[i]);
        } else if (i + 1 < text.size() && text[i + 1] == '\\') {
            bytes.push_back('\\');
            ++i;
        } else if (i + 3 < text.size() && text[i + 1] == 'x' && HexDigit(text[i + 2]) >= 0 &&
                   HexDigit(text[i + 3]) >= 0) {
            bytes.push_back(static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3])));
            // Together with the loop's ++i this steps over all four characters: "\x41" adds 4 * 16
            // + 1 = 65, 'A'.
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    return bytes;
}
