// The program's help: what each field means, the error codes and what to do about them, how a
// COM number names a device, and the version. Built in, so there is no file to lose.
#pragma once

#include <QDialog>
#include <QString>

// The help as simple rich text.
QString HelpHtml();

// A window showing the help beside the dialog. It never waits: a run goes on while it is open.
// Esc closes it.
class CHelpWindow : public QDialog {
    Q_OBJECT
public:
    // Builds the window owned by `parent`; the caller shows it.
    explicit CHelpWindow(QWidget* parent);
};
