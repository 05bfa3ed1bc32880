// Windows: the dialog's font travels inside the program, since Windows has no DejaVu Sans and
// the layout is fitted to its metrics.
#pragma once

// Registers the bundled DejaVu Sans with Qt once; true when it is available.
bool DialogLoadBundledFont();
