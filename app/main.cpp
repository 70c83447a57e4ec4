// Tallowmere: starting the program shows its window; it ends when the window closes. A file named
// on the command line (the desktop's "open with") is chosen as the input.
#include <QApplication>

#include "app/main_window.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tallowmere"));
  QApplication::setDesktopFileName(QStringLiteral("tallowmere"));
  zdx::CMainWindow window;
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() > 1) window.InputFileChosen(arguments.at(1));
  window.show();
  return QApplication::exec();
}
