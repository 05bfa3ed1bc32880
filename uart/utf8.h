// What counts as UTF-8 text, for the names and texts every layer shows.
#pragma once

#include <cstddef>
#include <string_view>

// Length of the UTF-8 sequence `text` begins with (1 for ASCII), or 0 when it begins with no
// valid one: empty, a stray continuation byte, an overlong form, a surrogate, past U+10FFFF,
// or cut short.
std::size_t UartUtf8Length(std::string_view text);
