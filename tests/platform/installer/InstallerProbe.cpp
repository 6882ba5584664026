// qzl_installer_probe <unpack folder> <program folder> [<n>]
//
// Applies an install list the way the installer does and prints, one per line, each change it is
// about to make to the program folder. With <n>, the process is killed (SIGKILL) just before its n-th
// change, as a power cut or a kill would stop the installer there.
#include "platform/installer/Installer.h"

#include <QFile>

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const int dieAt = argc > 3 ? std::atoi(argv[3]) : 0;
    int changes = 0;
    const qzl::installer::InstallResult r = qzl::installer::applyInstallList(
        QFile::decodeName(argv[1]), QFile::decodeName(argv[2]), [&](const QString &change) {
            if (++changes == dieAt)
                std::raise(SIGKILL);
            std::printf("%s\n", change.toUtf8().constData());
            std::fflush(stdout);
        });
    if (!r.ok) {
        std::fprintf(stderr, "%s\n", r.error.toUtf8().constData());
        return 1;
    }
    return 0;
}
