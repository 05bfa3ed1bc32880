// The serial library's reply area with guard bytes on both sides, to see any write outside it.
// Header only and without Qt, so the Windows tests use it too.
#pragma once

#include "uart/uart.h"

#include <cstring>
#include <string>

struct CGuardedReply {
    static constexpr unsigned char GUARD = 0xA5;

    unsigned char before[16];
    char area[UART_REPLY_SIZE];
    unsigned char after[16];

    // Guards set; the area filled with 'Z' and starting with a NUL, so a reply that is not
    // written shows as empty and an unterminated one as Zs.
    CGuardedReply() {
        std::memset(before, GUARD, sizeof before);
        std::memset(area, 'Z', sizeof area);
        std::memset(after, GUARD, sizeof after);
        area[0] = '\0';
    }
    // True when no byte around the area changed.
    bool GuardsIntact() const {
        for (std::size_t i = 0; i < sizeof before; ++i)
            if (before[i] != GUARD || after[i] != GUARD)
                return false;
        return true;
    }
    // True when the guards are intact and the area holds its terminating NUL.
    bool Intact() const {
        return GuardsIntact() && std::memchr(area, '\0', sizeof area) != nullptr;
    }
    // The area's text up to its NUL (all of it when there is none).
    std::string Text() const { return std::string(area, ::strnlen(area, sizeof area)); }
};
