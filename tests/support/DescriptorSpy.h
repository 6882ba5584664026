#pragma once
// A stand-in for a program that the code under test starts (the desktop's opener, a tool it runs):
// it notes the descriptors it inherited above standard error, as "<number> <what it names>" lines
// after a first line with its arguments, so that a test sees what a started program could hold open.
#include "tests/support/TestEnv.h"

#include <QFile>
#include <QString>
#include <QStringList>

namespace qzl::test {

// Writes the stand-in as the executable `program`; each start writes `report` (under another name
// first and renamed, so that the report is whole once it exists).
inline QString writeDescriptorSpy(const QString &program, const QString &report)
{
    QByteArray script = "#!/usr/bin/python3\n"
                        "import os, sys\n"
                        "seen = []\n"
                        "for f in os.listdir('/proc/self/fd'):\n"
                        "    if int(f) > 2:\n"
                        "        try:\n"
                        "            seen.append(f + ' ' + os.readlink('/proc/self/fd/' + f))\n"
                        "        except OSError:\n"
                        "            pass  # the listing's own descriptor, closed by now\n";
    script += "report = '" + QFile::encodeName(report) + "'\n";
    script += "with open(report + '.part', 'w') as out:\n"
              "    out.write(' '.join(sys.argv[1:]) + '\\n' + ''.join(s + '\\n' for s in seen))\n"
              "os.rename(report + '.part', report)\n";
    writeFile(program, script);
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return program;
}

// The arguments the stand-in was started with (its report's first line).
inline QString spiedArguments(const QString &report)
{
    return QString::fromUtf8(readFile(report)).section(QLatin1Char('\n'), 0, 0);
}

// The descriptors it inherited above standard error: "<number> <what it names>".
inline QStringList spiedDescriptors(const QString &report)
{
    QStringList lines = QString::fromUtf8(readFile(report)).split(QLatin1Char('\n'));
    if (!lines.isEmpty())
        lines.removeFirst();
    lines.removeAll(QString());
    return lines;
}

} // namespace qzl::test
