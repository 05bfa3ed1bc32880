// Fuzzes the settings file's reader, text from outside through toml++ and our checks: what it
// takes is a line of modules each of 1..255 once with every value within its option's rule,
// and what it refuses is one line of text that names the file.
#include "runtime/linefile.h"
#include "runtime/optionrules.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr char PATH[] = "f.toml";

bool Within(const std::optional<std::uint32_t>& value, std::uint32_t max) {
    return !value || *value <= max;
}

bool Taken(const MonitorLineFile& file) {
    bool seen[MONITOR_MAX_ADDRESS + 1] = {};
    for (const MonitorFileModule& m : file.modules) {
        if (m.address < 1 || m.address > MONITOR_MAX_ADDRESS || seen[m.address])
            return false;
        seen[m.address] = true;
        if (!Within(m.values.onDelay, MONITOR_MAX_DELAY_READINGS) ||
            !Within(m.values.offDelay, MONITOR_MAX_DELAY_READINGS) || m.place.line == 0)
            return false;
    }
    return !file.modules.empty() && Within(file.defaults.onDelay, MONITOR_MAX_DELAY_READINGS) &&
           Within(file.defaults.offDelay, MONITOR_MAX_DELAY_READINGS);
}

bool OneLineNamingTheFile(const std::string& error) {
    if (error.rfind(PATH, 0) != 0)
        return false;
    for (const char c : error) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    MonitorLineFile file;
    std::string error;
    if (MonitorParseLineFile(text, PATH, file, error) ? !Taken(file) : !OneLineNamingTheFile(error))
        std::abort();
    return 0;
}
