// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/support/file_access.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <string>

#include "core/base/error.h"
#include "core/platform/file_system.h"

namespace tessary::gui {
namespace {

// A path as the file system names it (what QFile would open).
std::string Local_Path(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

// An empty path, a failed read and a file of no bytes all give the same empty array; the image
// functions below rely on this and stop before decoding.
QByteArray Read_File_Bytes(const QString& path) {
  if (path.isEmpty()) return {};
  std::string bytes;
  if (!platform::Real_File_System().Read_File(Local_Path(path), bytes).Ok()) return {};
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QImage Read_Image_File(const QString& path, bool auto_transform) {
  const QByteArray bytes = Read_File_Bytes(path);
  if (bytes.isEmpty()) return {};
  // The reader keeps only a pointer to the buffer, so the buffer is declared first and outlives
  // it.
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(auto_transform);
  return reader.read();
}

bool Is_Image_File(const QString& path) {
  const QByteArray bytes = Read_File_Bytes(path);
  if (bytes.isEmpty()) return false;
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  // Checks that a decoder recognises the data without decoding the picture, so Read_Image_File can
  // still return a null image for a damaged file.
  return QImageReader(&buffer).canRead();
}

// Turns the file system's Error into a false result with its message; other exceptions pass
// through, and `error` is left untouched on success.
bool Write_File_Bytes(const QString& path, const QByteArray& bytes, QString& error) {
  try {
    platform::Real_File_System().Write_File_Atomic(
        Local_Path(path), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  } catch (const Error& e) {
    error = QString::fromUtf8(e.what());
    return false;
  }
  return true;
}

}  // namespace tessary::gui
