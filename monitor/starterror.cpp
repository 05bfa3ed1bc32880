// The texts of a failed start.
#include "monitor/starterror.h"

std::string MonitorOpenErrorLine(ModuleStatus status) {
    return "Norvak Initialize Error! Error Code=" + std::to_string(status);
}

std::string MonitorClearErrorLine(ModuleStatus status) {
    return "Failed to clear all D/O status! Error Code=" + std::to_string(status);
}

std::string MonitorStartErrorDetail(ModuleStatus status, std::uint32_t comPort) {
    if (status == MODULE_ERR_ADDRESS)
        return ModuleStatusText(status);
    std::string device = ModuleDeviceName(static_cast<std::int32_t>(comPort));
    if (device.empty())
        device = "COM " + std::to_string(comPort);
    std::string detail = device + ": " + ModuleStatusText(status);
    // Who holds the port, or the stale lock file in the way: the user's next step.
    const std::string note = ModulePortNote(static_cast<std::int32_t>(comPort));
    if (!note.empty())
        detail += " (" + note + ")";
    return detail;
}
