#pragma once
// Small stateless routines shared by the workstation: the program's version, its folders, the purge of
// temporary pictures, millimetre and pixel conversion, the copy-data text sender that answers a calling
// program, and the size of a file.
#include "platform/ipc/Ipc.h"

#include <QString>
#include <QStringList>

namespace qzl {

// "major.minor.release.build" of the program, e.g. "2.0.0.69".
QString GetAppVersion();

// The private temporary folder, with a trailing "/". Only this folder is ever purged.
QString GetTempDir();

// Fixed folders standing in for the system folder and the Windows folder of an install list, each with
// a trailing "/".
QString GetSystemDir();
QString GetWindowsDir();

// Deletes "IMG*.tmp", then "QZF*.jpg", in the temporary folder; what cannot be deleted stays, silently.
void PurgeTempImages();

// Dpi x Mm / 25.4, rounded to the nearest integer, halves to even.
qint64 MmToPixels(qint32 Dpi, double Mm);

// Pixels x 25.4 / Dpi rounded to two decimals; 0 when Dpi is 0.
double PixelsToMm(qint32 Pixels, qint32 Dpi);

// The size of the file of exactly this name (no wildcards); 0 when there is none.
qint64 QueryFileSize(const QString &FileName);

// Sends Text (its UTF-8 bytes up to the first NUL) as a copy-data text with tag 0, WParam going along as
// the sender. A text of 255 bytes or more is not sent: false. Otherwise true, whether or not the
// receiver was there or answered in time; *outcome tells which.
bool SendCopyDataText(const ipc::Endpoint &Window, const QString &Text, quint32 WParam,
                      ipc::Result *outcome = nullptr);
// The same to the window of class ClassName.
bool SendCopyDataTextToClass(const QString &ClassName, const QString &Text, quint32 WParam,
                             ipc::Result *outcome = nullptr);
// The same to the window handle Window.
bool SendCopyDataTextToHandle(qint64 Window, const QString &Text, quint32 WParam,
                              ipc::Result *outcome = nullptr);

}  // namespace qzl
