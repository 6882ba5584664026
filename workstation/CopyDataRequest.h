#pragma once
// A calling program's request, received as copy-data text, and the reply file's name.
#include <QDateTime>
#include <QString>
#include <QStringList>

struct TWMImageData
{
    qint32 Handle = 0;
    QString CallerApp;
    QString BasePath;
    QString FileName;
    qint32 Dpi = 0;
    qint32 MaskHeight = 0;
    qint32 MaskWidth = 0;
    bool IsSister = false;
};

// The class library's comma text: items separated by commas and by blanks and control characters
// outside double quotes; a quoted item may hold them ("" is one quote); a NUL ends the text.
QStringList SplitCommaText(const QString &text);

// The value of the first item NAME=value whose name equals `name` ignoring case; empty when none.
QString CommaTextValue(const QStringList &items, const QString &name);

// The request record from a request text (not "WakeMe").
TWMImageData ParseImageData(const QString &text);

// The received bytes as text: UTF-8, or Latin-1 where they are not valid UTF-8.
QString RequestText(const QByteArray &bytes);

// "YYYYMMDDHHNNSSSZZZ" (seconds as one two-digit field) of the reply's time.
QString ReplyFileStem(const QDateTime &at);
