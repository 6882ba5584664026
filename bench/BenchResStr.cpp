// resStr over a language file of about 2,000 string resources: a translated id, an id that falls
// back to the built-in text, and no active language.
#include "base/LcUnit.h"
#include "base/ResStr.h"
#include "tools/lcf-build/PeWriter.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kTranslatedId = 1000;  // "Language Selection", translated in the file
constexpr int kFallbackId = 3001;    // "Save", not in the file

// Three languages; one string resource for kTranslatedId and 1,999 more for other ids.
QByteArray languageFile()
{
    qzl::lcf::PeWriter pe;
    pe.add("LCHEADER", qzl::lcf::lcHeader({1040, 1033, 1032}));
    auto texts = [](int id) {
        return qzl::lcf::lcStrings({QStringLiteral("Testo italiano numero %1").arg(id),
                                     QStringLiteral("English text number %1").arg(id),
                                     QString::fromUtf8("Ελληνικό κείμενο %1").arg(id)});
    };
    pe.add(QString::number(kTranslatedId), texts(kTranslatedId));
    for (int id = 20000; id < 21999; ++id)
        pe.add(QString::number(id), texts(id));
    return pe.build();
}

struct Fixture
{
    QTemporaryDir dir;
    QString path;
    Fixture()
    {
        qzl::registerLcStrings();
        path = dir.filePath(QStringLiteral("qzl.lcf"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(languageFile());
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void lookup(benchmark::State &state, int id, bool withLanguage)
{
    if (qzl::LoadLanguage(withLanguage ? fixture().path : QString(), 1040) != (withLanguage ? 1 : -1))
        state.SkipWithError("language file not loaded");
    for (auto _ : state)
        benchmark::DoNotOptimize(qzl::resStr(id));
    qzl::LoadLanguage(QString(), 0);
}

void BM_ResStrTranslated(benchmark::State &state)
{
    lookup(state, kTranslatedId, true);
}

void BM_ResStrFallback(benchmark::State &state)
{
    lookup(state, kFallbackId, true);
}

void BM_ResStrNoLanguage(benchmark::State &state)
{
    lookup(state, kTranslatedId, false);
}

}  // namespace

BENCHMARK(BM_ResStrTranslated);
BENCHMARK(BM_ResStrFallback);
BENCHMARK(BM_ResStrNoLanguage);
BENCHMARK_MAIN();
