// Windows: registers the DejaVu Sans that is built into the program as a resource.
#include "app/dialogfont_win.h"

#include <QFontDatabase>
#include <QString>

// Resources in a static library are registered explicitly, outside any namespace.
static void InitFontResources() {
    Q_INIT_RESOURCE(dialogfont);
}

bool DialogLoadBundledFont() {
    static const bool loaded = [] {
        InitFontResources();
        return QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/DejaVuSans.ttf")) >= 0;
    }();
    return loaded;
}
