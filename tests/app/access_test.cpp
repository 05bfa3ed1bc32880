// What assistive technology and the help tell about the dialog: every control's accessible
// name, the labels that lead to the inputs, and the help's error table against the README's
// and the manual page's.
#include "app/helpwindow.h"
#include "app/monitordlg.h"
#include "helpers.h"
#include "module/module.h"
#include "norvak/version.h"

#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

QString AccessibleName(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface == nullptr ? QString() : iface->text(QAccessible::Name);
}

TEST(DialogAccessibility, EveryControlHasANonEmptyUniqueName) {
    CMonitorDlg dlg;
    dlg.show();
    QSet<QString> names;
    for (int i = 0; i < DIALOG_CONTROL_COUNT; ++i) {
        const QString name = AccessibleName(dlg.Control(i));
        SCOPED_TRACE(i + 1);
        EXPECT_FALSE(name.trimmed().isEmpty());
        EXPECT_FALSE(names.contains(name)) << name.toStdString();
        names.insert(name);
    }
}

TEST(DialogAccessibility, EditsAreNamedByTheirLabels) {
    CMonitorDlg dlg;
    dlg.show();
    const struct {
        int id;
        const char* name;
        const char* label; // the label that leads to it, if any
    } cases[] = {
        {IDC_COM_PORT, "COM", "COM : "},
        {IDC_BAUD, "Baud", "Baud : "},
        {IDC_ADDRESS, "Address", "Address : "},
        {IDC_MAX_TEMP, "Max. Temp. (C)", "Max. Temp. (C) : "},
        {IDC_MIN_FREE_DISK, "Min. Free Disk Space (%)", "Min. Free Disk Space (%): "},
        {IDC_TEMPERATURE, "Max. Temp. (C) : Current Status", nullptr},
        {IDC_FREE_DISK, "Min. Free Disk Space (%): Current Status", nullptr},
        {IDC_TEMP_ALARM, "Max. Temp. (C) : D/O Alarm", nullptr},
        {IDC_DISK_ALARM, "Min. Free Disk Space (%): D/O Alarm", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        QLineEdit* edit = dlg.Edit(c.id);
        EXPECT_EQ(AccessibleName(edit).toStdString(), c.name);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(edit);
        ASSERT_NE(iface, nullptr);
        // Label relations of an edit name the labels that lead to it.
        QStringList labelledBy;
        for (const auto& [other, relation] : iface->relations(QAccessible::Label))
            labelledBy << other->text(QAccessible::Name);
        EXPECT_EQ(labelledBy,
                  c.label == nullptr ? QStringList() : QStringList{QString::fromLatin1(c.label)});
    }
}

// The README's table of codes: code, meaning and what to do, with its markup taken out.
struct CodeRow {
    QString code;
    QString meaning;
    QString action;
};

QString PlainMarkdown(QString text) {
    text.replace(QRegularExpression(QStringLiteral("\\[([^\\]]*)\\]\\([^)]*\\)")),
                 QStringLiteral("\\1"));
    text.remove(QLatin1Char('`'));
    return text.trimmed();
}

QList<CodeRow> ReadmeCodes() {
    QFile readme(QStringLiteral(NORVAK_SOURCE_DIR "/README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    QList<CodeRow> rows;
    const QRegularExpression row(QStringLiteral("^\\| (\\d+) \\| (.*) \\| (.*) \\|$"));
    for (const QString& line : QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = row.match(line);
        if (m.hasMatch())
            rows.push_back(
                {m.captured(1), PlainMarkdown(m.captured(2)), PlainMarkdown(m.captured(3))});
    }
    return rows;
}

#ifndef _WIN32
// The README tells Linux's advice; Windows has its own for a few codes.
TEST(Help, ListsEveryCodeOfTheReadmeWithItsMeaningAndWhatToDo) {
    const QList<CodeRow> rows = ReadmeCodes();
    ASSERT_FALSE(rows.isEmpty()) << "no code table in " << NORVAK_SOURCE_DIR "/README.md";
    QTextDocument doc;
    doc.setHtml(HelpHtml());
    // Table cells become separate blocks of the plain text.
    const QStringList blocks =
        doc.toPlainText().split(QRegularExpression(QStringLiteral("[\\n\\x{2029}]")));
    for (const CodeRow& r : rows) {
        SCOPED_TRACE(r.code.toStdString());
        const qsizetype at = blocks.indexOf(r.code);
        ASSERT_GE(at, 0);
        ASSERT_LT(at + 2, blocks.size());
        EXPECT_EQ(blocks[at + 1].toStdString(), r.meaning.toStdString());
        EXPECT_EQ(blocks[at + 2].toStdString(), r.action.toStdString());
    }
}

// The manual page's codes, each with its text as man shows it: the entries of DIAGNOSTICS
// (".TP", ".B code", then the text up to the next paragraph), with the font macros joined as
// roff joins them and the escapes the page uses taken out.
QList<std::pair<QString, QString>> ManPageCodes(const QString& path) {
    QFile page(path);
    if (!page.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(page.readAll()).split(QLatin1Char('\n'));
    const qsizetype begin = lines.indexOf(QStringLiteral(".SH DIAGNOSTICS"));
    if (begin < 0)
        return {};
    const QRegularExpression codeLine(QStringLiteral("^\\.B (\\d+)$"));
    const QRegularExpression argument(QStringLiteral("\"([^\"]*)\"|(\\S+)"));
    QList<std::pair<QString, QString>> codes;
    bool inCode = false;
    for (qsizetype i = begin + 1; i < lines.size() && !lines[i].startsWith(QStringLiteral(".SH"));
         ++i) {
        const QString& line = lines[i];
        const QRegularExpressionMatch code = codeLine.match(line);
        if (code.hasMatch() && lines[i - 1] == QStringLiteral(".TP")) {
            codes.push_back({code.captured(1), {}});
            inCode = true;
        } else if (line == QStringLiteral(".TP") || line == QStringLiteral(".PP")) {
            inCode = false;
        } else if (inCode && line.startsWith(QLatin1Char('.'))) {
            // .B and .I set their words apart; .BR, .RB and the like join theirs.
            const QString macro = line.section(QLatin1Char(' '), 0, 0);
            QStringList parts;
            for (auto it = argument.globalMatch(line.mid(macro.size())); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                parts << (m.hasCaptured(1) ? m.captured(1) : m.captured(2));
            }
            codes.back().second +=
                QLatin1Char(' ') + parts.join(macro.size() == 2 ? QStringLiteral(" ") : QString());
        } else if (inCode) {
            codes.back().second += QLatin1Char(' ') + line;
        }
    }
    for (auto& [code, text] : codes)
        text = text.replace(QStringLiteral("\\-"), QStringLiteral("-"))
                   .remove(QStringLiteral("\\&"))
                   .simplified();
    return codes;
}

// norvak-monitor(1) lists every code the program knows, in its order, each with the line its
// message shows (norvak-monitord(1) refers to it).
TEST(Help, TheManualPageListsEveryCodeWithTheTextOfItsMessage) {
    const QList<std::pair<QString, QString>> page =
        ManPageCodes(QStringLiteral(NORVAK_SOURCE_DIR "/packaging/norvak-monitor.1"));
    const std::vector<ModuleCodeHelp> table = ModuleCodeHelpTable();
    std::vector<std::string> listed;
    for (const auto& [code, text] : page)
        listed.push_back(code.toStdString());
    std::vector<std::string> known;
    for (const ModuleCodeHelp& c : table)
        known.push_back(std::to_string(c.code));
    ASSERT_EQ(listed, known);
    for (qsizetype i = 0; i < page.size(); ++i) {
        SCOPED_TRACE(known[i]);
        EXPECT_EQ(page[i].second.toStdString(), ModuleStatusText(table[i].code));
    }
}

#endif

// Every code the link can give has a row, with the same words the messages use.
TEST(Help, ShowsEveryCodeWithTheTextOfItsMessages) {
    QTextDocument doc;
    doc.setHtml(HelpHtml());
    const QString text = doc.toPlainText().replace(QChar(0x2029), QLatin1Char('\n'));
    for (const ModuleCodeHelp& c : ModuleCodeHelpTable()) {
        SCOPED_TRACE(c.code);
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.advice))) << c.advice;
        const std::string line = ModuleStatusText(c.code);
        EXPECT_NE(line.find(c.advice), std::string::npos) << line;
    }
}

#ifdef _WIN32
// On Windows the help speaks of COM ports and Device Manager, not of Linux's devices.
TEST(Help, OnWindowsNamesComPortsNotLinuxDevices) {
    QTextDocument doc;
    doc.setHtml(HelpHtml());
    const QString text = doc.toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Device Manager")));
    for (const char* linux : {"dialout", "/dev/tty", "ModemManager", "usermod"})
        EXPECT_FALSE(text.contains(QLatin1String(linux))) << linux;
}
#endif

TEST(Help, NamesTheComRuleAndTheVersion) {
    QTextDocument doc;
    doc.setHtml(HelpHtml());
    const QString text = doc.toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("NORVAK_COM<n>")));
#ifdef _WIN32
    EXPECT_TRUE(text.contains(QStringLiteral("COM<n>")));
#else
    EXPECT_TRUE(text.contains(QStringLiteral("/dev/ttyS<n-1>")));
#endif
    EXPECT_TRUE(text.contains(QString::fromLatin1(NORVAK_VERSION_STRING)));
    // The options that have no field are told here, as nowhere else in the window.
    for (const char* option :
         {"--temp-deadband N", "--disk-deadband N", "--on-delay S", "--off-delay S"})
        EXPECT_TRUE(text.contains(QLatin1String(option))) << option;
}

} // namespace
