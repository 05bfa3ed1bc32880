/*
 * Walks the text one byte at a time with one byte of lookahead, because a C1 control takes two
 * bytes in UTF-8.
 */
#include "runtime/escape.h"

std::string EscapeControls(std::string_view text) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const auto byte = static_cast<unsigned char>(ch);
        // Past the end the lookahead is 0, outside 0x80..0x9F, so a lone 0xC2 at the end is copied
        // unchanged.
        const auto after = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte == 0xC2 && after >= 0x80 && after <= 0x9F) {
            // A C1 control in UTF-8, which some terminals obey as the escape would be.
            out += "\\u00";
            out += HEX[after >> 4];
            out += HEX[after & 0x0F];
            ++i;
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += HEX[byte >> 4];
            out += HEX[byte & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}
