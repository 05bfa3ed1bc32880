// The main dialog's template and the dialog-unit conversion.
#include "app/dialogtemplate.h"

#include "app/window.h"

#include <QFontMetrics>

#include <cmath>

#ifdef _WIN32
#include "app/dialogfont_win.h"
#endif

namespace {

// Holds the main dialog as a table of controls in font-relative units and turns them into pixel
// rectangles. A font is measured, its horizontal unit is widened until the texts fit, and the
// resulting base units go into the conversions. CMonitorDlg uses one such result for its controls
// and its own size, so they stay in scale. The units hold only for the font they were fitted with.
constexpr int NO_ID = -1;
constexpr int DLU_PER_CHAR_X = 4;
constexpr int DLU_PER_CHAR_Y = 8;
constexpr int DIALOG_FONT_POINTS = 8;
constexpr int LETTER_COUNT = 26;

using K = DialogControlKind;

// Pixels a step of the horizontal unit grows by while fitting, and the most it may grow.
constexpr double FIT_STEP_PX = 0.125;
// 64 steps of 0.125 px add at most 8 px, so a measured unit of 7 can grow to 15.
constexpr int FIT_STEP_LIMIT = 64;

// Spare pixels a caption needs beside its text: a push button's frame and margins, a
// group box title's indent.
constexpr int CAPTION_MARGIN_PX = 8;

// dlu * unit / per rounded to nearest, as the dialog-unit rule rounds.
int ScaleRound(int dlu, double unit, int per) {
    // Halves round away from zero: 50 units at 7 px per 4 units are 87.5 and become 88.
    return static_cast<int>(std::lround(dlu * unit / per));
}

} // namespace

// The order matters beyond tabbing: CMonitorDlg names an enabled edit after the entry just before
// it, which must be its label. A disabled edit finds its row label and column head by position, so
// moving a box can change its accessible name.
const DialogControl g_monitorTemplate[DIALOG_CONTROL_COUNT] = {
    {K::DefPushButton, IDOK, "Exit", 132, 7, 50, 14, false},
    {K::GroupBox, NO_ID, " Configuration ", 7, 7, 104, 38, false},
    {K::Static, NO_ID, "COM : ", 13, 16, 22, 10, false},
    {K::Edit, IDC_COM_PORT, "", 13, 27, 27, 12, false},
    {K::Static, NO_ID, "Baud : ", 44, 17, 22, 10, false},
    {K::Edit, IDC_BAUD, "", 43, 27, 27, 12, false},
    {K::Static, NO_ID, "Address : ", 73, 16, 31, 10, false},
    {K::Edit, IDC_ADDRESS, "", 72, 27, 27, 12, false},
    {K::PushButton, IDC_ACTIVE, "Active", 132, 31, 50, 15, false},
    {K::Static, NO_ID, "Max. Temp. (C) : ", 7, 64, 48, 11, false},
    {K::Edit, IDC_MAX_TEMP, "", 58, 64, 37, 12, false},
    {K::Static, NO_ID, "Min. Free Disk Space (%): ", 7, 77, 48, 21, false},
    {K::Edit, IDC_MIN_FREE_DISK, "", 58, 80, 37, 12, false},
    {K::Static, NO_ID, "Current Status", 100, 53, 45, 11, false},
    {K::Edit, IDC_TEMPERATURE, "", 100, 64, 41, 12, true},
    {K::Edit, IDC_FREE_DISK, "", 100, 80, 41, 12, true},
    {K::Static, NO_ID, "Limitation", 58, 53, 34, 11, false},
    {K::Static, NO_ID, "D/O Alarm", 147, 53, 35, 11, false},
    {K::Edit, IDC_TEMP_ALARM, "", 147, 64, 35, 12, true},
    {K::Edit, IDC_DISK_ALARM, "", 147, 80, 35, 12, true},
};

const char DIALOG_CAPTION[] = "Norvak MFC demo";

QFont DialogFont() {
#ifdef _WIN32
    DialogLoadBundledFont();
#endif
    QFont font(QStringLiteral("DejaVu Sans"), DIALOG_FONT_POINTS);
    font.setWeight(QFont::Normal);
    return font;
}

DialogBaseUnits DialogMeasureBaseUnits(const QFont& font) {
    const QFontMetrics fm(font);
    // The sum over 26 is twice the average, so adding 1 before halving rounds it: 338 px give 13,
    // then 7 for an average of 6.5.
    const int letters = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Average over 52 letters, rounded to nearest in whole pixels, as the dialog units of the
    // original layout are.
    const int average = (letters / LETTER_COUNT + 1) / 2;
    return {static_cast<double>(average), static_cast<double>(fm.height())};
}

QRect DialogWrappedTextRect(const QFont& font, const QRect& box, const char* text) {
    const QFontMetrics fm(font);
    // Only the box's width limits the text; the open height lets the result show how tall the
    // wrapped text really is.
    return fm.boundingRect(QRect(0, 0, box.width(), INT16_MAX),
                           Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                           QString::fromLatin1(text));
}

bool DialogTextsFit(const QFont& font, const DialogBaseUnits& base) {
    const QFontMetrics fm(font);
    for (const DialogControl& c : g_monitorTemplate) {
        const QRect box = DialogControlRect(c, base);
        switch (c.kind) {
        case DialogControlKind::Static: {
            const QRect need = DialogWrappedTextRect(font, box, c.text);
            // A word too long to wrap shows up as excess width, too many lines as excess height.
            if (need.width() > box.width() || need.height() > box.height())
                return false;
            break;
        }
        case DialogControlKind::DefPushButton:
        case DialogControlKind::PushButton:
        case DialogControlKind::GroupBox:
            if (fm.horizontalAdvance(QString::fromLatin1(c.text)) + CAPTION_MARGIN_PX > box.width())
                return false;
            break;
        case DialogControlKind::Edit:
            break;
        }
    }
    return true;
}

DialogBaseUnits DialogFitBaseUnits(const QFont& font) {
    DialogBaseUnits base = DialogMeasureBaseUnits(font);
    // Only cx grows: wider boxes also cure excess height, since the text wraps into fewer lines.
    // At the limit the last units are returned even if a text still does not fit.
    for (int step = 0; step < FIT_STEP_LIMIT && !DialogTextsFit(font, base); ++step)
        base.cx += FIT_STEP_PX;
    return base;
}

int DialogUnitsToPixelsX(int dlu, const DialogBaseUnits& base) {
    return ScaleRound(dlu, base.cx, DLU_PER_CHAR_X);
}

int DialogUnitsToPixelsY(int dlu, const DialogBaseUnits& base) {
    return ScaleRound(dlu, base.cy, DLU_PER_CHAR_Y);
}

QRect DialogControlRect(const DialogControl& control, const DialogBaseUnits& base) {
    // Position and size are rounded separately, so a right edge can be a pixel off: with cx 7, x
    // 58 and w 37 give 102 + 65 = 167, while 95 units convert to 166.
    return {DialogUnitsToPixelsX(control.x, base), DialogUnitsToPixelsY(control.y, base),
            DialogUnitsToPixelsX(control.w, base), DialogUnitsToPixelsY(control.h, base)};
}
