// The bounds of the deadbands and the lines that tell them.
#include "runtime/optionrules.h"

namespace {

// The free share is never above 100 %: an alarm that goes off only above it never goes off.
constexpr std::uint32_t ALL_FREE_PCT = 100;

// "0", or "a number from 0 to `top`".
std::string UpTo(std::uint32_t top) {
    return top == 0 ? std::string("0") : "a number from 0 to " + std::to_string(top);
}

} // namespace

// The temperature's maximum is 0 C or more, and an alarm that goes off only below 0 C is not a
// deadband around it.
std::string MonitorDeadbandError(MonitorDeadband which, std::uint32_t deadband, std::uint32_t limit,
                                 const MonitorDeadbandWords& words) {
    const bool temp = which == MonitorDeadband::Temp;
    const std::uint32_t largest =
        temp ? (limit == 0 ? 0 : limit - 1) : (limit < ALL_FREE_PCT ? ALL_FREE_PCT - 1 - limit : 0);
    if (deadband <= largest)
        return {};
    // An option is --temp-deadband, the settings file's key temp_deadband.
    const std::string prefix = words.prefix;
    const bool option = !prefix.empty();
    const std::string deadbandName = temp ? (option ? "temp-deadband" : "temp_deadband")
                                          : (option ? "disk-deadband" : "disk_deadband");
    const std::string limitName =
        temp ? (option ? "max-temp " : "max_temp ") : (option ? "min-free " : "min_free ");
    return prefix + deadbandName + " needs " + UpTo(largest) + " with " + prefix + limitName +
           std::to_string(limit) + words.limitNote + ", not " + words.given +
           (temp ? ": once on, the alarm would go off only below 0 C"
                 : ": once on, the alarm would go off only above 100 % free");
}
