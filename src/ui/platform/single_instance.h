// One running program per user and name. The first instance holds an exclusive
// lock on a file named after the instance name (the named mutex) and listens on a
// local socket of the same name (reachable by this user only); a later instance
// finds the lock taken, asks the first to bring its main window to the front (and
// to open the file it was given), and ends.
//
// The request is one line: "activate", or "open " and an absolute file name in
// UTF-8.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace qor::ui {

class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit TSingleInstance(const QString& name, QObject* parent = nullptr);
  ~TSingleInstance() override;

  // True when another instance runs (it has been asked to come to the front and to
  // open `fileToOpen` when that is given); false when this process is now the one
  // instance.
  bool CheckSingleInstance(const QString& fileToOpen = {});

 signals:
  void ActivateRequested();
  // A later start was given this file (an absolute name).
  void OpenRequested(const QString& fileName);

 private:
  QString name_;
  int lockFd_ = -1;
  QLocalServer* server_ = nullptr;

  void Serve(QLocalSocket* peer);
};

}  // namespace qor::ui
