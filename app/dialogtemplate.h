// Dialog template 102: the main dialog's controls in template order (also the tab order),
// with positions and sizes in dialog units, and the conversion of dialog units to pixels.
#pragma once

#include <QFont>
#include <QRect>

// Kinds of controls the template uses.
enum class DialogControlKind { DefPushButton, PushButton, GroupBox, Static, Edit };

// One control of the template; id -1 marks a control the program never addresses.
struct DialogControl {
    DialogControlKind kind;
    int id;
    const char* text;
    int x;
    int y;
    int w;
    int h;
    bool disabled;
};

// Number of controls in template 102.
constexpr int DIALOG_CONTROL_COUNT = 20;

// The controls of template 102 in template order.
extern const DialogControl g_monitorTemplate[DIALOG_CONTROL_COUNT];

// Caption of the main dialog.
extern const char DIALOG_CAPTION[];

// Size of the dialog's client area in dialog units.
constexpr int DIALOG_WIDTH_DLU = 189;
constexpr int DIALOG_HEIGHT_DLU = 109;

// The dialog's font: asked for by name, since the layout was made for its metrics.
QFont DialogFont();

// Base units in pixels: the width of four horizontal and the height of eight vertical dialog
// units.
struct DialogBaseUnits {
    double cx;
    double cy;
};

// Base units of `font` as the dialog-unit rule measures them: the average width of the 52
// Latin letters (rounded to nearest) and the font's height.
DialogBaseUnits DialogMeasureBaseUnits(const QFont& font);

// True when every text of the template fits its box at `base` with `font`: static texts
// word-wrapped in their boxes, captions on one line.
bool DialogTextsFit(const QFont& font, const DialogBaseUnits& base);

// The measured base units of `font`, with the horizontal unit grown in eighth-pixel steps
// until every text of the template fits (the template was laid out for a narrower font).
// Growing both coordinates' unit alike keeps the template's proportions.
DialogBaseUnits DialogFitBaseUnits(const QFont& font);

// The rectangle a static text needs when word-wrapped in `box`.
QRect DialogWrappedTextRect(const QFont& font, const QRect& box, const char* text);

// Horizontal dialog units to pixels: a quarter of the average character width each, rounded.
int DialogUnitsToPixelsX(int dlu, const DialogBaseUnits& base);
// Vertical dialog units to pixels: an eighth of the character height each, rounded.
int DialogUnitsToPixelsY(int dlu, const DialogBaseUnits& base);
// A control's rectangle in pixels.
QRect DialogControlRect(const DialogControl& control, const DialogBaseUnits& base);
