// Helpers for the desktop application's tests: one QApplication per test program, and answering
// the modal dialogs that a handler opens (the handler's exec() runs a nested event loop, so the
// answer is given from a timer that fires inside it).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace zdx::test {

// Creates the application on first use, on the given platform plugin ("offscreen" unless a test
// brings its own X server).
inline QApplication* EnsureQtApp(const char* pszPlatform = "offscreen") {
  static int s_nArgc = 1;
  static char s_szName[] = "app_test";
  static char* s_argv[] = {s_szName, nullptr};
  if (!qApp) {
    qputenv("QT_QPA_PLATFORM", pszPlatform);
    qputenv("QT_QPA_PLATFORMTHEME", "");
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    new QApplication(s_nArgc, s_argv);
    // A test closes windows; that must not end every later event loop of the program.
    QApplication::setQuitOnLastWindowClosed(false);
  }
  return qobject_cast<QApplication*>(qApp);
}

// Calls answer once with the first modal widget of type T that is not skip and is visible, as soon
// as one shows up. The timer gives up after nGiveUpMs so a missing dialog fails the test instead of
// hanging it.
template <typename T>
void WhenModal(std::function<void(T*)> answer, QWidget* pSkip = nullptr, int nGiveUpMs = 60000) {
  auto* pTimer = new QTimer(qApp);
  auto* pClock = new QElapsedTimer();
  pClock->start();
  QPointer<QWidget> skip(pSkip);
  QObject::connect(pTimer, &QTimer::timeout, pTimer, [=]() {
    T* pModal = qobject_cast<T*>(QApplication::activeModalWidget());
    const bool bFound = pModal && pModal != skip.data() && pModal->isVisible();
    if (!bFound && pClock->elapsed() < nGiveUpMs) return;
    pTimer->stop();
    pTimer->deleteLater();
    delete pClock;
    if (bFound)
      answer(pModal);
    else
      ADD_FAILURE() << "no modal " << T::staticMetaObject.className() << " appeared";
  });
  pTimer->start(10);
}

// Types a full path into a file dialog's name box and confirms it, as a user would (selectFile()
// of a file that does not exist yet is lost when the dialog loads the folder).
inline void TypeIntoFileDialog(QFileDialog* pDialog, const QString& strPath) {
  auto* pName = pDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(pName, nullptr) << "not the widget-based file dialog";
  pName->setText(strPath);
  static_cast<QDialog*>(pDialog)->accept();
  EXPECT_FALSE(pDialog->isVisible()) << "the dialog refused " << strPath.toStdString();
}

}  // namespace zdx::test
