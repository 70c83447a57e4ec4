// Tallowmere: starting the program shows its window; it ends when the window closes.
#include <QApplication>

#include "app/main_window.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tallowmere"));
  QApplication::setDesktopFileName(QStringLiteral("tallowmere"));
  zdx::CMainWindow window;
  window.show();
  return QApplication::exec();
}
