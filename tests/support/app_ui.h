// Helpers for the desktop application's tests: one QApplication per test program, and answering
// the modal dialogs that a handler opens (the handler's exec() runs a nested event loop, so the
// answer is given from a timer that fires inside it).
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <vector>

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

// Drags the paths over the window and drops them, as a file manager would; false when the window
// refused the drag.
inline bool DropPaths(QWidget* pWindow, const QStringList& paths) {
  QMimeData mime;
  QList<QUrl> urls;
  for (const QString& strPath : paths) urls.push_back(QUrl::fromLocalFile(strPath));
  mime.setUrls(urls);
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(pWindow, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(pWindow, &drop);
  return true;
}

// Answers every message box as soon as it shows (with its default button, or as answer says),
// keeping what each said and what the window showed meanwhile (see m_look).
class CMessageRecorder {
 public:
  struct SMessage {
    QString strText;
    QMessageBox::Icon icon;
    QString strSeen;  // what m_look returned while the box was up
    QStringList buttons;
  };
  explicit CMessageRecorder(std::function<QAbstractButton*(QMessageBox*)> answer = {})
      : m_answer(std::move(answer)) {
    QObject::connect(&m_timer, &QTimer::timeout, [this]() {
      auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!pBox || !pBox->isVisible() || pBox == m_pAnswered) return;
      m_pAnswered = pBox;
      QStringList buttons;
      for (QAbstractButton* pButton : pBox->buttons()) buttons.push_back(pButton->text());
      m_messages.push_back({pBox->text(), pBox->icon(), m_look ? m_look() : QString(), buttons});
      QAbstractButton* pButton = m_answer ? m_answer(pBox) : nullptr;
      if (!pButton) pButton = pBox->defaultButton();
      if (pButton)
        pButton->click();
      else
        pBox->accept();
    });
    m_timer.start(10);
  }
  std::vector<SMessage> m_messages;
  std::function<QString()> m_look;

 private:
  std::function<QAbstractButton*(QMessageBox*)> m_answer;
  QPointer<QMessageBox> m_pAnswered;
  QTimer m_timer;
};

}  // namespace zdx::test
