// One running program per user and name. The first instance holds an exclusive
// lock on a file named after the instance name (the named mutex) and listens on a
// local socket of the same name; a later instance finds the lock taken, asks the
// first to bring its main window to the front, and ends.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace qor::ui {

class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit TSingleInstance(const QString& name, QObject* parent = nullptr);
  ~TSingleInstance() override;

  // True when another instance runs (it has been asked to come to the front);
  // false when this process is now the one instance.
  bool CheckSingleInstance();

 signals:
  void ActivateRequested();

 private:
  QString name_;
  int lockFd_ = -1;
  QLocalServer* server_ = nullptr;
};

}  // namespace qor::ui
