#pragma once
// Text from outside (a file's name, FFmpeg's words) made safe to show on a
// terminal or to write into a line-based log.
#include <string>
#include <string_view>

namespace sonarelo {

// s with every control character spelled out: C0 controls and DEL as "\x1b",
// C1 controls (U+0080 to U+009F) as "\u009b", an unpaired surrogate of a
// Windows name (see narrow) as "\ud800", each byte of any other malformed
// UTF-8 sequence as "\xff". Everything else, accents and emoji included, is kept as
// it is, so no name can move the cursor, clear the screen, start an escape
// sequence or break a line.
std::string printable(std::string_view s);

}  // namespace sonarelo
