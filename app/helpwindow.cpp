// The help window and its text.
#include "app/helpwindow.h"

#include "module/module.h"
#include "norvak/version.h"

#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// Assembles the help as one HTML string and shows it in a window of its own. Fixed blocks for the
// fields, the options and the platform's port names are joined in reading order, followed by an
// error table filled from the module's own list of codes. The window takes the finished string
// once, when it is built, and CMonitorDlg then shows that same window again on each request.
constexpr int HELP_WIDTH_PX = 620;
constexpr int HELP_HEIGHT_PX = 520;

const char HELP_FIELDS[] = R"(
<h2>The fields</h2>
<table border="1" cellspacing="0" cellpadding="3">
<tr><th>Field</th><th>Meaning</th></tr>
<tr><td>COM</td><td>COM port number, 1 to 255 (see below).</td></tr>
<tr><td>Baud</td><td>Baud rate; the line is always 8 data bits, no parity, one stop bit, no
flow control.</td></tr>
<tr><td>Address</td><td>The module's address, 1 to 255.</td></tr>
<tr><td>Max. Temp. (C)</td><td>Temperature alarm limit: output 0 is on while the temperature is
at or above it.</td></tr>
<tr><td>Min. Free Disk Space (%)</td><td>Disk alarm limit: output 1 is on while the free share
is at or below it.</td></tr>
<tr><td>Current Status, temperature row</td><td>The last temperature read, below zero with a
minus sign; 9999 when the read failed (the alarm then goes on).</td></tr>
<tr><td>Current Status, disk row</td><td>Free share of the system disk in percent.</td></tr>
<tr><td>D/O Alarm, temperature row</td><td>The temperature alarm as decided, which output 0
follows.</td></tr>
<tr><td>D/O Alarm, disk row</td><td>The disk alarm as decided, which output 1 follows.</td></tr>
</table>
<p>COM, Baud and Address are read when a run starts; the two limits may be changed during a run
and take effect at the next reading. A field must hold a whole number from 0 to
4294967295.</p>
<p><b>Active</b> starts a run: once a second the temperature is read and the free disk share is
measured, and the outputs follow the alarms. The same button, then <b>Stop</b>, ends it; the
outputs keep their states. <b>Exit</b> ends the program. F1 opens this help; Esc closes it.
F7 opens the trend window: the readings of the last hours as a plot, with the limits and the
alarm periods; keys 1 to 5 choose its span, Esc closes it.</p>
<p>An alarm marks its reading and its D/O Alarm field: filled while nobody has acknowledged it,
bold while it is on, only framed once acknowledged; an alarm that is over stays filled until it
is acknowledged. <b>F8</b> acknowledges every alarm shown, whichever field has the focus, also
during a run. A dashed frame marks a failed read, or an output the module has not confirmed
(the field shows the alarm as decided; the command is sent again).</p>
)";

// In the example below, a maximum of 40 with a deadband of 2 means the alarm goes off only below
// 38, so a reading of 39 leaves it on. With an on-delay of 3, one failed read that shows 9999 is
// gone by the next reading, before the delay has run out.
const char HELP_RULES[] = R"(
<h2>Deadband and delays (command line only)</h2>
<p>Without options every reading decides the alarms. Four options, given when the program is
started, change that; the dialog has no field for them, and each defaults to 0:</p>
<table border="1" cellspacing="0" cellpadding="3">
<tr><th>Option</th><th>Effect</th></tr>
<tr><td><tt>--temp-deadband N</tt></td><td>Once on, the temperature alarm goes off only below
the maximum minus N degrees; it still goes on at the maximum.</td></tr>
<tr><td><tt>--disk-deadband N</tt></td><td>Once on, the disk alarm goes off only above the
minimum plus N percentage points.</td></tr>
<tr><td><tt>--on-delay S</tt></td><td>An alarm goes on only when its condition still holds S
readings (one a second) later; a condition that goes away sooner switches nothing.</td></tr>
<tr><td><tt>--off-delay S</tt></td><td>The same for an alarm going off.</td></tr>
</table>
<p>For example <tt>norvak-monitor --temp-deadband 2 --on-delay 3</tt>: a temperature that
wavers between 39 and 41 C with a maximum of 40 switches output 0 once instead of at every
crossing, and a single failed read no longer switches it. The D/O Alarm fields show the alarm
as decided, which the outputs follow.</p>
)";

#ifdef _WIN32
// Both platform branches define the same name, so HelpHtml appends the block without a condition
// of its own. Here the COM number is used unchanged as the port number.
const char HELP_DEVICES[] = R"(
<h2>COM numbers and ports</h2>
<p>COM number <i>n</i> stands for the port in the environment variable
<tt>NORVAK_COM&lt;n&gt;</tt> when it is set, for example <tt>NORVAK_COM1=COM7</tt>; otherwise
for <tt>COM&lt;n&gt;</tt>. Device Manager lists the ports under <i>Ports (COM &amp; LPT)</i>;
a USB adapter may get another COM number when it is plugged into another USB socket.</p>
<p>A port that another program holds (a terminal program, a modem or sync tool) is busy
until that program closes it.</p>
)";
#else
// Device numbers start at 0 here, so the default is one less than the COM number: COM 3 stands for
// /dev/ttyS2.
const char HELP_DEVICES[] = R"(
<h2>COM numbers and devices</h2>
<p>COM number <i>n</i> stands for the device in the environment variable
<tt>NORVAK_COM&lt;n&gt;</tt> when it is set, for example
<tt>NORVAK_COM1=/dev/ttyUSB0 norvak-monitor</tt>; otherwise for <tt>/dev/ttyS&lt;n-1&gt;</tt>
(COM 1 is <tt>/dev/ttyS0</tt>). The links in <tt>/dev/serial/by-id/</tt> keep their name for
the same USB adapter wherever it is plugged.</p>
<p>Serial devices belong to the group <tt>dialout</tt>: add your user with
<tt>sudo usermod -aG dialout "$USER"</tt> and log out and in again.</p>
<p>ModemManager and brltty may grab a USB serial adapter that was just plugged in: tell
ModemManager to leave it alone with a udev rule (<tt>ENV{ID_MM_DEVICE_IGNORE}="1"</tt>) or stop
it, and remove brltty when no braille display is used.</p>
)";
#endif

// For plain text from the code table: without escaping, a less-than sign or an ampersand in it
// would be read as markup.
QString Escaped(const char* text) {
    return QString::fromUtf8(text).toHtmlEscaped();
}

} // namespace

QString HelpHtml() {
    QString html = QStringLiteral("<h1>norvak-monitor %1</h1>")
                       .arg(QString::fromLatin1(NORVAK_VERSION_STRING));
    html += QStringLiteral(
        "<p>Watches one Norvak I/O module on a serial port: its temperature and the free share "
        "of the system disk, with two alarm outputs.</p>");
    // The blocks are appended rather than passed through arg, so their percent signs stay ordinary
    // text.
    html += QString::fromUtf8(HELP_FIELDS);
    html += QString::fromUtf8(HELP_RULES);
    html += QString::fromUtf8(HELP_DEVICES);
    // Leaves a table open that is closed after the loop, so only rows may be added in between. The
    // code ranges and the unused 103 are written out by hand here: a new entry in the module's
    // table gets its row by itself, but this sentence must be edited too.
    html += QStringLiteral(
        "<h2>Error codes</h2><p>A start that fails shows \"Norvak Initialize Error! Error "
        "Code=N\" (the port could not be opened) or \"Failed to clear all D/O status! Error "
        "Code=N\" (the module did not take the command that switches its outputs off). Errors "
        "during a run are not shown: a failed read shows 9999. Codes 1 to 12 come from the "
        "serial line, 101 to 106 from the module link; 103 is not used.</p>"
        "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">"
        "<tr><th>Code</th><th>Meaning</th><th>What to do</th></tr>");
    // The first arg fills %1, which leaves %2 and %3 for the next call. That one takes both texts
    // at once, so a percent sign followed by a digit inside a meaning is not mistaken for the
    // place of the advice.
    for (const ModuleCodeHelp& c : ModuleCodeHelpTable())
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                    .arg(c.code)
                    .arg(Escaped(c.meaning), Escaped(c.advice));
    html += QStringLiteral("</table>");
    html += QStringLiteral("<p>Version %1.</p>").arg(QString::fromLatin1(NORVAK_VERSION_STRING));
    return html;
}

// Closing only hides the window, since delete-on-close is not set; CMonitorDlg keeps its pointer
// and relies on that when help is asked for again. The parent deletes it in the end.
CHelpWindow::CHelpWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("help"));
    setWindowTitle(QStringLiteral("norvak-monitor help"));
    setModal(false);
    auto* text = new QTextBrowser(this);
    // The browser does not follow links by itself, so a click cannot replace the help with another
    // document.
    text->setOpenLinks(false);
    text->setHtml(HelpHtml());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    // A starting size only; the layout lets the text follow when the user resizes the window.
    resize(HELP_WIDTH_PX, HELP_HEIGHT_PX);
}
