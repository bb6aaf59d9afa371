// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/main/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace tessary::gui {

namespace {
constexpr char kShow_Request[] = "show\n";
constexpr char kShown_Answer[] = "shown\n";

// A folder (not a link to one) of this user's that nobody else may enter,
// list or write in.
bool Private_Folder(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// "<base>/tessary-<uid>", made with mode 0700 when missing; empty when
// something else already has that name.
QString Own_Folder(const QString& base) {
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) return {};
  const QString path = QDir(base).filePath(QStringLiteral("tessary-%1").arg(::geteuid()));
  if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) return {};
  return Private_Folder(path) ? path : QString();
}
// "open " and the path in base64 (a path may hold any byte but NUL).
constexpr char kOpen_Request[] = "open ";
constexpr char kOpened_Answer[] = "opened\n";
}  // namespace

Single_Instance::Single_Instance(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* client = server_->nextPendingConnection()) {
      connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
      connect(client, &QLocalSocket::readyRead, this, [this, client] {
        if (!client->canReadLine()) return;
        const QByteArray line = client->readLine();
        if (line == kShow_Request) {
          Q_EMIT Show_Requested();
          client->write(kShown_Answer);
          client->flush();
        } else if (line.startsWith(kOpen_Request) && line.endsWith('\n')) {
          const QByteArray encoded = line.mid(sizeof kOpen_Request - 1).chopped(1);
          const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
          const QString path = decoded ? QString::fromUtf8(*decoded) : QString();
          if (!path.isEmpty() && QDir::isAbsolutePath(path)) {
            client->write(kOpened_Answer);
            client->flush();
            Q_EMIT Open_Requested(path);
          }
        }
        client->disconnectFromServer();
      });
    }
  });
}

QString Single_Instance::Default_Name() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (QDir::isAbsolutePath(runtime) && Private_Folder(runtime)) {
    return QDir(runtime).filePath(QStringLiteral("tessary-instance"));
  }
  QString folder = Own_Folder(QDir::tempPath());
  if (folder.isEmpty()) {
    // The temporary folder is shared: another user may hold the name there.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (QDir::isAbsolutePath(cache) && QDir().mkpath(cache)) folder = Own_Folder(cache);
  }
  return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("instance"));
}

bool Single_Instance::Ask_Running_To_Show(const QString& name, int timeout_ms, bool* shown) {
  if (shown != nullptr) *shown = false;
  if (name.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(timeout_ms)) return false;
  socket.write(kShow_Request);
  if (!socket.waitForBytesWritten(timeout_ms)) return false;
  // The answer says the window came up; a program that is busy still got
  // the request, which counts.
  while (!socket.canReadLine() && socket.waitForReadyRead(timeout_ms)) {
  }
  if (shown != nullptr && socket.canReadLine()) *shown = socket.readLine() == kShown_Answer;
  return true;
}

bool Single_Instance::Ask_Running_To_Open(const QString& name, const QString& path, int timeout_ms,
                                         bool* taken) {
  if (taken != nullptr) *taken = false;
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(timeout_ms)) return false;
  socket.write(QByteArray(kOpen_Request) + path.toUtf8().toBase64() + '\n');
  if (!socket.waitForBytesWritten(timeout_ms)) return false;
  while (!socket.canReadLine() && socket.waitForReadyRead(timeout_ms)) {
  }
  if (taken != nullptr && socket.canReadLine()) *taken = socket.readLine() == kOpened_Answer;
  return true;
}

bool Single_Instance::Listen(const QString& name) {
  if (name.isEmpty()) return false;
  if (server_->listen(name)) return true;
  // Nobody answered before we got here, so a socket of ours there is a dead
  // one; anything else is left alone.
  struct stat st {};
  if (::lstat(QFile::encodeName(name).constData(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
      st.st_uid != ::geteuid()) {
    return false;
  }
  QLocalServer::removeServer(name);
  return server_->listen(name);
}

}  // namespace tessary::gui
