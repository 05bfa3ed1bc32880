// Template 102: the dialog-unit conversion, the font, and every text fitting its box.
#include "app/dialogtemplate.h"
#include "app/monitordlg.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Pixel coordinates of every control at `base` match their dialog units scaled by the unit,
// within the half pixel rounding gives.
void ExpectProportions(const DialogBaseUnits& base) {
    for (const DialogControl& c : g_monitorTemplate) {
        SCOPED_TRACE(c.text);
        const QRect r = DialogControlRect(c, base);
        EXPECT_LE(std::abs(r.x() - c.x * base.cx / 4), 0.5);
        EXPECT_LE(std::abs(r.y() - c.y * base.cy / 8), 0.5);
        EXPECT_LE(std::abs(r.width() - c.w * base.cx / 4), 0.5);
        EXPECT_LE(std::abs(r.height() - c.h * base.cy / 8), 0.5);
    }
}

} // namespace

TEST(DialogUnits, ConvertAsQuarterAndEighthOfTheBaseUnits) {
    struct Case {
        DialogBaseUnits base;
        int dlu;
        int x;
        int y;
    };
    const Case cases[] = {
        {{7, 13}, 189, 331, 307}, // 330.75 and 307.125 round to nearest
        {{7, 13}, 109, 191, 177}, // 190.75 and 177.125
        {{6, 13}, 4, 6, 7},       // 6.5 rounds up
        {{8, 16}, 8, 16, 16},     // exact
        {{7.5, 13}, 50, 94, 81},  {{7, 13}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dlu);
        EXPECT_EQ(DialogUnitsToPixelsX(c.dlu, c.base), c.x);
        EXPECT_EQ(DialogUnitsToPixelsY(c.dlu, c.base), c.y);
    }
}

TEST(DialogUnits, KeepTheTemplatesProportionsOnAnyBase) {
    for (const DialogBaseUnits base : {DialogBaseUnits{6, 13}, DialogBaseUnits{7, 13},
                                       DialogBaseUnits{7.5, 13}, DialogBaseUnits{14, 26}}) {
        SCOPED_TRACE(base.cx);
        ExpectProportions(base);
    }
}

TEST(DialogUnits, TemplateRowsAndColumnsLineUp) {
    // The grid of the lower half: heads, the temperature row and the disk row.
    const auto row = [](int index) { return g_monitorTemplate[index]; };
    EXPECT_EQ(row(10).y, row(14).y); // 1004 and 1006
    EXPECT_EQ(row(14).y, row(18).y); // 1006 and 1008
    EXPECT_EQ(row(15).y, row(19).y); // 1007 and 1009
    EXPECT_EQ(row(16).x, row(10).x); // "Limitation" over 1004
    EXPECT_EQ(row(13).x, row(14).x); // "Current Status" over 1006
    EXPECT_EQ(row(17).x, row(18).x); // "D/O Alarm" over 1008
}

TEST(DialogFont, IsDejaVuSansAtEightPoint) {
    const QFont font = DialogFont();
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("DejaVu Sans"))
        << "install fonts-dejavu-core";
    EXPECT_EQ(font.pointSize(), 8);
    const DialogBaseUnits base = DialogMeasureBaseUnits(font);
    EXPECT_GT(base.cx, 0);
    EXPECT_EQ(base.cy, QFontMetrics(font).height());
}

TEST(DialogFont, FittedUnitsKeepTheHeightAndOnlyGrowTheWidth) {
    const QFont font = DialogFont();
    const DialogBaseUnits measured = DialogMeasureBaseUnits(font);
    const DialogBaseUnits fitted = DialogFitBaseUnits(font);
    EXPECT_EQ(fitted.cy, measured.cy);
    EXPECT_GE(fitted.cx, measured.cx);
    EXPECT_TRUE(DialogTextsFit(font, fitted));
    // Only as much as needed: an eighth of a pixel less no longer fits, unless nothing grew.
    if (fitted.cx > measured.cx) {
        EXPECT_FALSE(DialogTextsFit(font, {fitted.cx - 0.125, fitted.cy}));
    }
}

TEST(DialogFont, ANarrowBoxIsSeenAsNotFitting) {
    // The check itself must catch clipping: at half the width nothing fits.
    const QFont font = DialogFont();
    const DialogBaseUnits measured = DialogMeasureBaseUnits(font);
    EXPECT_FALSE(DialogTextsFit(font, {measured.cx / 2, measured.cy}));
}

TEST(DialogLayout, WidgetsSitWhereTheTemplatePutsThem) {
    CMonitorDlg dlg;
    const DialogBaseUnits base = dlg.BaseUnits();
    EXPECT_EQ(dlg.width(), DialogUnitsToPixelsX(DIALOG_WIDTH_DLU, base));
    EXPECT_EQ(dlg.height(), DialogUnitsToPixelsY(DIALOG_HEIGHT_DLU, base));
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize()) << "the modal frame does not resize";
    for (int i = 0; i < DIALOG_CONTROL_COUNT; ++i) {
        SCOPED_TRACE(i + 1);
        ASSERT_NE(dlg.Control(i), nullptr);
        EXPECT_EQ(dlg.Control(i)->geometry(), DialogControlRect(g_monitorTemplate[i], base));
        EXPECT_TRUE(dlg.rect().contains(dlg.Control(i)->geometry()));
    }
    ExpectProportions(base);
}

TEST(DialogLayout, EveryControlsTextFitsItsBox) {
    CMonitorDlg dlg;
    dlg.show();
    for (int i = 0; i < DIALOG_CONTROL_COUNT; ++i) {
        const DialogControl& c = g_monitorTemplate[i];
        QWidget* w = dlg.Control(i);
        SCOPED_TRACE(c.text);
        const QFontMetrics fm(w->font());
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // What the label draws, word-wrapped in its own rectangle.
            const QRect need = fm.boundingRect(
                label->contentsRect(), static_cast<int>(label->alignment()) | Qt::TextWordWrap,
                label->text());
            EXPECT_TRUE(label->contentsRect().contains(need))
                << need.width() << "x" << need.height() << " in " << label->width() << "x"
                << label->height();
            EXPECT_LE(label->heightForWidth(label->width()), label->height());
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            const int margin = w->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w);
            for (const char* caption : {"Exit", "Active", "Stop"})
                EXPECT_LE(fm.horizontalAdvance(QString::fromLatin1(caption)) + 2 * margin,
                          button->width());
            EXPECT_LE(fm.height() + 2 * margin / 2, button->height());
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            // The title starts one average character in from the left edge.
            EXPECT_LE(fm.horizontalAdvance(group->title()) + 2 * dlg.BaseUnits().cx,
                      group->width());
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // The widest value each field shows: the read-failure value, the baud rate.
            const int frame = w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w);
            EXPECT_LE(fm.horizontalAdvance(QStringLiteral("9999")) + 2 * frame + 4, edit->width());
            EXPECT_LE(fm.height() + 2 * frame, edit->height());
        } else {
            ADD_FAILURE() << "unexpected control kind";
        }
    }
}
