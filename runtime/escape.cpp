#include "runtime/escape.h"

#include "uart/utf8.h"

namespace {

constexpr char HEX[] = "0123456789ABCDEF";

void AppendHexByte(std::string& out, unsigned char byte) {
    out += "\\x";
    out += HEX[byte >> 4];
    out += HEX[byte & 0x0F];
}

} // namespace

std::string EscapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = UartUtf8Length(text.substr(i));
        if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // A C1 control in UTF-8, which some terminals obey as the escape would be.
            const auto control = static_cast<unsigned char>(text[i + 1]);
            out += "\\u00";
            out += HEX[control >> 4];
            out += HEX[control & 0x0F];
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (length == 0 || byte < 0x20 || byte == 0x7F) {
            // A control, or a byte that is not text: journald would keep the whole line as
            // binary data.
            AppendHexByte(out, byte);
        } else {
            out.append(text.substr(i, length));
        }
        i += length == 0 ? 1 : length;
    }
    return out;
}
