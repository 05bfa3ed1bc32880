// Text from outside quoted inside a line of our own.
#pragma once

#include <string>
#include <string_view>

// `text` (UTF-8) with every control character written out (\n, \r and \t as such, others as
// \xHH, the C1 controls of UTF-8 as \u00HH) and every byte that is not part of UTF-8 as \xHH,
// so that it stays one line of text and a terminal takes no command from it; every other
// byte as it is.
std::string EscapeControls(std::string_view text);
