// The file-open dialog of Windows itself, shown without the toolkit's QFileDialog: that one
// keeps its last folder, history and view for every Qt program in the registry
// (HKCU\Software\QtProject) and reads them back at the next start, and the program keeps no
// state between runs. What the system's own dialog remembers is the system's business, as for
// any program. Windows only; UI thread.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Shows the dialog, modal over `parent`'s window, titled `title`, with `filters` in Qt's form
// ("Bin files (*.bin)") as its file types, the first one selected, and no initial folder or
// file. Gives the chosen file's path with "/" separators, as Qt writes paths, or empty when the
// operator cancels (or the system cannot show the dialog).
QString system_open_file(QWidget* parent, const QString& title, const QStringList& filters);
