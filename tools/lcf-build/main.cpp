// lcf-build: writes the language file from the translation sources.
//
//   lcf-build OUTPUT.lcf SOURCE-FOLDER-OR-FILE...
//
// Every fault of the sources is listed (file:line) and no file is written.
#include "base/AtomicFile.h"
#include "tools/lcf-build/LcfSources.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: lcf-build OUTPUT.lcf SOURCE-FOLDER-OR-FILE...\n");
        return 2;
    }
    QStringList files;
    for (const QString &a : args.mid(1))
        files << (QFileInfo(a).isDir() ? qzl::lcf::sourceFiles(a) : QStringList{a});
    const qzl::lcf::Sources sources = qzl::lcf::readSources(files);
    for (const QString &e : sources.errors)
        std::fprintf(stderr, "%s\n", e.toLocal8Bit().constData());
    if (!sources.errors.isEmpty())
        return 1;
    const QString error = qzl::writeFileAtomically(args.at(0), qzl::lcf::buildLanguageFile(sources));
    if (!error.isEmpty()) {
        std::fprintf(stderr, "lcf-build: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
