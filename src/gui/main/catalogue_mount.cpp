// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/main/catalogue_mount.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "gui/support/qt_text.h"

namespace tessary::gui {

namespace {

// The mount point as the kernel lists it in /proc/self/mountinfo (the fifth
// field, with blanks and other special bytes written as \ooo).
bool Is_Mount_Point(const QString& folder) {
  QFile info(QStringLiteral("/proc/self/mountinfo"));
  if (!info.open(QIODevice::ReadOnly)) return false;
  const QByteArray wanted = QFile::encodeName(QDir::cleanPath(folder));
  for (const QByteArray& line : info.readAll().split('\n')) {
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() < 5) continue;
    QByteArray path;
    const QByteArray& raw = fields[4];
    for (qsizetype i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 3 < raw.size()) {
        path.append(static_cast<char>(raw.mid(i + 1, 3).toInt(nullptr, 8)));
        i += 3;
      } else {
        path.append(raw[i]);
      }
    }
    if (path == wanted) return true;
  }
  return false;
}

QString Fusermount() {
  return QStandardPaths::findExecutable(QStringLiteral("fusermount3"));
}

}  // namespace

QString Default_Cli_Path() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tessary-cli"));
}

QString Default_Mount_Point() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (base.isEmpty()) base = QDir::tempPath();
  return QDir(base).filePath(QStringLiteral("tessary-catalogue"));
}

Catalogue_Mount::Catalogue_Mount(Gui_Context& context, QString cli, QString mount_point,
                                 QObject* parent)
    : QObject(parent), context_(context), cli_(std::move(cli)), mount_point_(std::move(mount_point)) {
  open_folder = [](const QString& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
  };
}

Catalogue_Mount::~Catalogue_Mount() {
  // A mount still being made when the program closes is taken down too,
  // without opening the folder it was made for.
  if (QProcess* p = process_) {
    p->disconnect(this);
    if (p->waitForFinished(3000) && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0)
      mounted_db_ = p->arguments().value(1);
  }
  Unmount();
}

bool Catalogue_Mount::Available() const {
  // Asked on every change of the selection; what it depends on does not
  // change while the program runs.
  if (!available_)
    available_ = QFileInfo(cli_).isExecutable() && ::access("/dev/fuse", R_OK | W_OK) == 0 &&
                 !Fusermount().isEmpty();
  return *available_;
}

bool Catalogue_Mount::Mounted() const {
  return !mounted_db_.isEmpty() && Is_Mount_Point(mount_point_);
}

void Catalogue_Mount::Open() {
  if (context_.dm == nullptr || process_ != nullptr) return;
  const QString db = To_Q(context_.dm->Database_Folder());
  if (Mounted() && mounted_db_ == db) {
    open_folder(mount_point_);
    return;
  }
  // Another catalogue's view, or one left by a program that did not end
  // cleanly, is taken down first; the mount point must be an empty folder.
  if (Is_Mount_Point(mount_point_)) {
    QProcess::execute(Fusermount(), {QStringLiteral("-u"), mount_point_});
    if (Is_Mount_Point(mount_point_)) {
      Show_Failure(QStringLiteral("%1 is in use and cannot be unmounted.").arg(mount_point_));
      return;
    }
  }
  mounted_db_.clear();
  if (!QDir().mkpath(mount_point_)) {
    Show_Failure(QStringLiteral("The folder %1 cannot be made.").arg(mount_point_));
    return;
  }
  process_ = new QProcess(this);
  process_->setProgram(cli_);
  process_->setArguments({QStringLiteral("--db"), db, QStringLiteral("mount"), mount_point_});
  process_->setProcessChannelMode(QProcess::SeparateChannels);
  connect(process_, &QProcess::finished, this, [this, db](int code, QProcess::ExitStatus status) {
    const QString said = QString::fromLocal8Bit(process_->readAllStandardError()).trimmed();
    process_->deleteLater();
    process_ = nullptr;
    if (status != QProcess::NormalExit || code != 0) {
      Show_Failure(said.isEmpty() ? QStringLiteral("tessary-cli mount ended with status %1.").arg(code)
                                  : said);
      return;
    }
    mounted_db_ = db;
    open_folder(mount_point_);
  });
  connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    process_->deleteLater();
    process_ = nullptr;
    Show_Failure(QStringLiteral("%1 cannot be started.").arg(cli_));
  });
  process_->start();
}

void Catalogue_Mount::Show_Failure(const QString& detail) {
  context_.prompter->Show_Error(
      {"cap_Error", context_.Text("cap_Error"),
       From_Q(QStringLiteral("The catalogue cannot be shown in the file manager.\n") + detail), true});
}

void Catalogue_Mount::Unmount() {
  if (mounted_db_.isEmpty()) return;
  mounted_db_.clear();
  if (Is_Mount_Point(mount_point_)) {
    // Lazily, so a file manager still showing the folder does not keep it.
    QProcess::execute(Fusermount(), {QStringLiteral("-u"), QStringLiteral("-z"), mount_point_});
  }
  QDir().rmdir(mount_point_);
}

}  // namespace tessary::gui
