// The application object: runs the main dialog and lets the program end.
#pragma once

class CMonitorApp {
public:
    // Runs the main dialog modally; always false, so the program ends when it is closed.
    bool InitInstance();
};
