// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/main/single_instance.h"

#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

namespace tessary::gui {

namespace {
constexpr char kShow_Request[] = "show\n";
constexpr char kShown_Answer[] = "shown\n";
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
  if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QDir(runtime).exists()) {
    return QDir(runtime).filePath(QStringLiteral("tessary-instance"));
  }
  return QDir(QDir::tempPath()).filePath(QStringLiteral("tessary-instance-%1").arg(::getuid()));
}

bool Single_Instance::Ask_Running_To_Show(const QString& name, int timeout_ms, bool* shown) {
  if (shown != nullptr) *shown = false;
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
  if (server_->listen(name)) return true;
  // Nobody answered before we got here, so a socket file is a dead one.
  QLocalServer::removeServer(name);
  return server_->listen(name);
}

}  // namespace tessary::gui
