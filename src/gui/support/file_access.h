// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Files the desktop program reads or writes by itself (a cover picture, a
// stored body put in the temporary folder) go through the core's file
// system: a FIFO or device under the name is never read (it would stall the
// window, or never end), and a write reaches what the path names by the
// core's rule (a link stays a link, a folder is refused).

#include <QByteArray>
#include <QImage>
#include <QString>

namespace tessary::gui {

// The bytes of a regular file; empty when it cannot be read.
QByteArray Read_File_Bytes(const QString& path);
// The picture in a regular file (turned as its orientation tag says when
// `auto_transform`); a null image when it cannot be read or does not decode.
QImage Read_Image_File(const QString& path, bool auto_transform = false);
// Whether the file holds a picture of a format that can be read.
bool Is_Image_File(const QString& path);
// Writes `bytes` as the whole file; false, with the reason in `error`, when
// that fails.
bool Write_File_Bytes(const QString& path, const QByteArray& bytes, QString& error);

}  // namespace tessary::gui
