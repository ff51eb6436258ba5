#include "ui/platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <memory>

namespace qor::ui {

namespace {
// Per user, like a session-local named mutex.
QString InstanceKey(const QString& name) { return name + "-" + QString::number(::getuid()); }

// A request line longer than this is not one of ours.
constexpr qsizetype kMaxRequest = 64 * 1024;
const QByteArray kOpenVerb = "open ";
}  // namespace

TSingleInstance::TSingleInstance(const QString& name, QObject* parent) : QObject(parent), name_(name) {}

TSingleInstance::~TSingleInstance() {
  if (server_) server_->close();
  if (lockFd_ >= 0) ::close(lockFd_);
}

bool TSingleInstance::CheckSingleInstance(const QString& fileToOpen) {
  const QString key = InstanceKey(name_);
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  const QByteArray lockPath = QDir(dir).filePath(key + ".lock").toLocal8Bit();
  lockFd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd_ >= 0 && ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(lockFd_);
    lockFd_ = -1;
    // Another instance holds the name: ask it to come to the front.
    QLocalSocket socket;
    socket.connectToServer(key);
    if (socket.waitForConnected(1000)) {
      // The running instance may have another working folder: the name goes over
      // absolute.
      socket.write(fileToOpen.isEmpty() ? QByteArray("activate\n")
                                        : kOpenVerb + QFileInfo(fileToOpen).absoluteFilePath().toUtf8() + "\n");
      socket.waitForBytesWritten(1000);
      socket.disconnectFromServer();
    }
    return true;
  }
  // This process is the one instance; a socket left by a crashed one is stale.
  QLocalServer::removeServer(key);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_->nextPendingConnection()) Serve(peer);
  });
  server_->listen(key);
  return false;
}

// Reads the peer's one request line. A peer that closes without a full line (an
// older instance) still brings the window to the front.
void TSingleInstance::Serve(QLocalSocket* peer) {
  auto handled = std::make_shared<bool>(false);
  auto take = [this, peer, handled](bool closing) {
    if (*handled) return;
    QByteArray line;
    if (peer->canReadLine()) {
      line = peer->readLine(kMaxRequest).trimmed();
    } else if (peer->bytesAvailable() > kMaxRequest) {
      line.clear();  // too long: only the activation is honoured
    } else if (!closing) {
      return;  // wait for the rest of the line
    }
    *handled = true;
    QString name;
    if (line.startsWith(kOpenVerb)) {
      name = QString::fromUtf8(line.mid(kOpenVerb.size()));
      if (!QFileInfo(name).isAbsolute()) name.clear();
    }
    // The connection is finished before anything is done with the request: opening
    // a file may run a message box's event loop, in which this peer hangs up and is
    // freed. The request is carried out from the event loop, outside the socket's
    // signals.
    peer->disconnectFromServer();
    QMetaObject::invokeMethod(
        this,
        [this, name] {
          emit ActivateRequested();
          if (!name.isEmpty()) emit OpenRequested(name);
        },
        Qt::QueuedConnection);
  };
  connect(peer, &QLocalSocket::readyRead, this, [take] { take(false); });
  connect(peer, &QLocalSocket::disconnected, this, [take] { take(true); });
  connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
  if (peer->bytesAvailable() > 0) take(false);
}

}  // namespace qor::ui
