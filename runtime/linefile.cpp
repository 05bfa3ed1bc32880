// The settings file's reader: toml++ parses, this file checks every key and value by the rule
// of its command-line option. The only file that sees toml++.
#include "runtime/linefile.h"

#include "runtime/escape.h"
#include "runtime/optionrules.h"

// Parsed without exceptions (norvak_toml sets TOML_EXCEPTIONS=0): toml::parse returns its
// error in the result, as every reader here returns an error line instead of throwing.
#include <toml++/toml.h>

#include <QFile>
#include <QFileInfo>

#include <map>
#include <sstream>

namespace {

// Far more than 255 modules with every key take; what is larger is not a settings file
// (/dev/zero given by mistake, say), and is not read to its end.
constexpr qint64 MAX_FILE_BYTES = 1024 * 1024;

// A limit or rule with its key, its field and the largest value it takes.
struct MonitorFileValueRow {
    const char* key;
    std::optional<std::uint32_t> MonitorModuleValues::*field;
    std::uint32_t max;
    const char* rule;
};

const MonitorFileValueRow VALUE_ROWS[] = {
    {"max-temp", &MonitorModuleValues::maxTemp, UINT32_MAX, MONITOR_NUMBER_RULE},
    {"min-free", &MonitorModuleValues::minFreePct, UINT32_MAX, MONITOR_NUMBER_RULE},
    {"temp-deadband", &MonitorModuleValues::tempDeadband, UINT32_MAX, MONITOR_NUMBER_RULE},
    {"disk-deadband", &MonitorModuleValues::diskDeadband, UINT32_MAX, MONITOR_NUMBER_RULE},
    {"on-delay", &MonitorModuleValues::onDelay, MONITOR_MAX_DELAY_READINGS, MONITOR_DELAY_RULE},
    {"off-delay", &MonitorModuleValues::offDelay, MONITOR_MAX_DELAY_READINGS, MONITOR_DELAY_RULE},
};

constexpr char DISK_OUTPUT_KEY[] = "disk-output";
constexpr char TOP_KEYS[] = "com, baud, max-temp, min-free, temp-deadband, disk-deadband, "
                            "on-delay, off-delay, disk-output and the [[module]] tables";
constexpr char MODULE_KEYS[] = "address, name, max-temp, min-free, temp-deadband, "
                               "disk-deadband, on-delay, off-delay, disk-output";

// `node` as an error line shows what was given instead.
std::string Shown(const toml::node& node) {
    if (const auto* integer = node.as_integer())
        return std::to_string(integer->get());
    if (const auto* text = node.as_string())
        return "the string \"" + EscapeControls(text->get()) + "\"";
    if (const auto* boolean = node.as_boolean())
        return boolean->get() ? "true" : "false";
    if (const auto* real = node.as_floating_point()) {
        std::ostringstream out;
        out << real->get();
        return out.str();
    }
    switch (node.type()) {
    case toml::node_type::table:
        return "a table";
    case toml::node_type::array:
        return "an array";
    case toml::node_type::date:
        return "a date";
    case toml::node_type::time:
        return "a time";
    default:
        return "a date and time";
    }
}

// Reads one file's text; every error names the file and, from the parse on, where in it.
class CLineFileReader {
public:
    CLineFileReader(const std::string& path, std::string& error) : m_path(path), m_error(error) {}

    // Reads the parsed table `top` into `file`.
    bool ReadTop(const toml::table& top, MonitorLineFile& file) {
        bool modules = false;
        for (auto&& [key, node] : top) {
            const std::string_view name = key.str();
            if (name == "module") {
                if (!ReadModules(node, file))
                    return false;
                modules = true;
            } else if (name == "com" || name == "baud") {
                std::uint32_t value = 0;
                if (!Number(name, node, 0, UINT32_MAX, MONITOR_NUMBER_RULE, value))
                    return false;
                (name == "com" ? file.comPort : file.baud) = value;
            } else if (name == "address" || name == "name") {
                return Fail(key.source(), std::string(name) + " belongs in a [[module]] table");
            } else if (!Value(key, node, file.defaults, TOP_KEYS, "; the keys are ")) {
                return false;
            }
        }
        if (!modules)
            return Fail(EscapeControls(m_path) + ": no [[module]] table; the file needs one for "
                                                 "each module, with its address");
        return true;
    }

    // Says that `text` is wrong at `region`; false, to be returned.
    bool Fail(const toml::source_region& region, const std::string& text) {
        return Fail(EscapeControls(m_path) + ":" + std::to_string(region.begin.line) + ":" +
                    std::to_string(region.begin.column) + ": " + text);
    }

private:
    bool Fail(const std::string& line) {
        m_error = line;
        return false;
    }

    // The integer `node` of key `key` into `value` when it is within min..max.
    bool Number(std::string_view key, const toml::node& node, std::uint32_t min, std::uint32_t max,
                const char* rule, std::uint32_t& value) {
        const auto* integer = node.as_integer();
        if (integer == nullptr || integer->get() < min || integer->get() > max)
            return Fail(node.source(),
                        std::string(key) + " needs " + rule + ", not " + Shown(node));
        value = static_cast<std::uint32_t>(integer->get());
        return true;
    }

    // Reads key `key` of the limits and rules into `values`; an unknown key is an error that
    // lists `keys` after `listedAs`.
    bool Value(const toml::key& key, const toml::node& node, MonitorModuleValues& values,
               const char* keys, const char* listedAs) {
        const std::string_view name = key.str();
        if (name == DISK_OUTPUT_KEY) {
            const auto* boolean = node.as_boolean();
            if (boolean == nullptr)
                return Fail(node.source(), std::string(DISK_OUTPUT_KEY) +
                                               " needs true or false, not " + Shown(node));
            values.diskOutput = boolean->get();
            return true;
        }
        for (const MonitorFileValueRow& row : VALUE_ROWS) {
            if (name != row.key)
                continue;
            std::uint32_t value = 0;
            if (!Number(name, node, 0, row.max, row.rule, value))
                return false;
            values.*row.field = value;
            return true;
        }
        return Fail(key.source(), "unknown key '" + EscapeControls(name) + "'" + listedAs + keys);
    }

    // Reads the [[module]] tables of `node`.
    bool ReadModules(const toml::node& node, MonitorLineFile& file) {
        const toml::array* tables = node.as_array();
        if (tables == nullptr || (!tables->empty() && !tables->is_array_of_tables()))
            return Fail(node.source(),
                        "module needs [[module]] tables, one for each module, not " + Shown(node));
        if (tables->empty())
            return Fail(node.source(), "no [[module]] table; the file needs one for each "
                                       "module, with its address");
        for (const toml::node& table : *tables) {
            MonitorFileModule module;
            const toml::node* address = nullptr;
            if (!ReadModule(*table.as_table(), module, address))
                return false;
            const auto [first, added] = m_lines.emplace(module.address, module.place.line);
            if (!added)
                return Fail(address->source(), "address " + std::to_string(module.address) +
                                                   " is given to the module at line " +
                                                   std::to_string(first->second) +
                                                   " already; each module needs its own");
            file.modules.push_back(module);
        }
        return true;
    }

    // Reads one [[module]] table into `module`, its address's node into `address`.
    bool ReadModule(const toml::table& table, MonitorFileModule& module,
                    const toml::node*& address) {
        module.place = {table.source().begin.line, table.source().begin.column};
        for (auto&& [key, node] : table) {
            const std::string_view name = key.str();
            if (name == "address") {
                if (!Number(name, node, 1, MONITOR_MAX_ADDRESS, MONITOR_ADDRESS_RULE,
                            module.address))
                    return false;
                address = &node;
            } else if (name == "name") {
                const auto* text = node.as_string();
                if (text == nullptr)
                    return Fail(node.source(), "name needs a string, not " + Shown(node));
                module.name = text->get();
            } else if (!Value(key, node, module.values, MODULE_KEYS,
                              " in a [[module]]; its keys are ")) {
                return false;
            }
        }
        if (address == nullptr)
            return Fail(table.source(), std::string("the [[module]] has no address; each needs "
                                                    "one, ") +
                                            MONITOR_ADDRESS_RULE);
        return true;
    }

    const std::string& m_path;
    std::string& m_error;
    std::map<std::uint32_t, std::uint32_t> m_lines; // each address's module, by its line
};

} // namespace

bool MonitorParseLineFile(std::string_view text, const std::string& path, MonitorLineFile& file,
                          std::string& error) {
    CLineFileReader reader(path, error);
    const toml::parse_result parsed = toml::parse(text, path);
    if (!parsed)
        return reader.Fail(parsed.error().source(), EscapeControls(parsed.error().description()));
    MonitorLineFile read;
    if (!reader.ReadTop(parsed.table(), read))
        return false;
    file = read;
    return true;
}

bool MonitorReadLineFile(const std::string& path, MonitorLineFile& file, std::string& error) {
    const QString name = QString::fromStdString(path);
    const std::string named = "--config " + EscapeControls(path) + ": ";
    if (QFileInfo(name).isDir()) {
        error = named + "cannot be read: it is a directory";
        return false;
    }
    QFile input(name);
    if (!input.open(QIODevice::ReadOnly)) {
        error = named + "cannot be read: " + EscapeControls(input.errorString().toStdString());
        return false;
    }
    const QByteArray text = input.read(MAX_FILE_BYTES + 1);
    if (input.error() != QFileDevice::NoError) {
        error = named + "cannot be read: " + EscapeControls(input.errorString().toStdString());
        return false;
    }
    if (text.size() > MAX_FILE_BYTES) {
        error = named + "larger than 1 MiB, which no settings file is";
        return false;
    }
    return MonitorParseLineFile(std::string_view(text.constData(), text.size()), path, file, error);
}
