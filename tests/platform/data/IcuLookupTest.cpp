#include "platform/data/detail/IcuLookup.h"

#include "platform/data/Database.h"
#include "platform/data/DataStrings.h"
#include "platform/data/Query.h"

#include "tests/support/TestEnv.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <dlfcn.h>

using qzl::data::detail::refusedIcuName;

namespace {

// The ICU this machine has, by the name its library answers to (libicuuc.so.72 on Debian 12).
QByteArray installedIcuName()
{
    const QRegularExpression soname(QStringLiteral("^libicuuc\\.so\\.\\d+$"));
    for (const QString &folder :
         {QStringLiteral("/usr/lib/x86_64-linux-gnu"), QStringLiteral("/lib/x86_64-linux-gnu"),
          QStringLiteral("/usr/lib/aarch64-linux-gnu")})
        for (const QString &name :
             QDir(folder).entryList({QStringLiteral("libicuuc.so.*")}, QDir::Files | QDir::System))
            if (soname.match(name).hasMatch())
                return name.toLatin1();
    return {};
}

} // namespace

TEST(IcuLookup, OnlyIcuNamesTheLoaderCannotFindAreRefused)
{
    const QByteArray installed = installedIcuName();
    if (installed.isEmpty())
        GTEST_SKIP() << "no ICU library on this machine";
    const QByteArray installedI18n = QByteArray(installed).replace("libicuuc", "libicui18n");
    struct Case
    {
        const char *name;
        bool refused;
    } const cases[] = {
        {installed.constData(), false},     // the engine's search must still end here
        {installedI18n.constData(), false}, // and find the collation half beside it
        {"libicuuc.so.5_2", true},          // the engine's favourite in its underscore spelling
        {"libicui18n.so.419", true},        // a run-together spelling
        {"libicuuc.so.4.8", true},
        {"libfoo.so.4", false},            // not an ICU name: always the loader's decision
        {"/usr/lib/libicuuc.so.4", false}, // a path: the loader opens just that file
        {nullptr, false},                  // dlopen(nullptr) is the program itself
    };
    for (const Case &c : cases)
        EXPECT_EQ(refusedIcuName(c.name), c.refused) << (c.name ? c.name : "(null)");
}

TEST(IcuLookup, TheProgramsDlopenFailsARefusedNameAsTheLoaderWouldAndLoadsTheRest)
{
    const QByteArray installed = installedIcuName();
    if (installed.isEmpty())
        GTEST_SKIP() << "no ICU library on this machine";
    ASSERT_TRUE(refusedIcuName("libicuuc.so.5_2"));
    dlerror();
    EXPECT_EQ(dlopen("libicuuc.so.5_2", RTLD_LAZY), nullptr);
    const char *error = dlerror();
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error).find("libicuuc.so.5_2"), std::string::npos) << error;

    void *icu = dlopen(installed.constData(), RTLD_LAZY);
    ASSERT_NE(icu, nullptr) << dlerror();
    dlclose(icu);
}

// The engine's text conversions and case rules come from the ICU its search ends with: a catalogue
// attached through the program's dlopen still converts UTF-8 text and upper-cases it.
TEST(IcuLookup, TheEngineStillConvertsThroughIcu)
{
    using namespace qzl::data;
    registerDataStrings();
    const QString path = qzl::test::freshDir(QStringLiteral("icu")) + QStringLiteral("/T.fdb");
    {
        Database made;
        made.setFileName(path);
        made.create(4096, false);
    }
    Database db;
    db.setFileName(path);
    db.connect();
    Sql q(db);
    q.setSql(QStringLiteral("select cast(_UTF8 x'C3A4' as varchar(4) character set ISO8859_1) as V, "
                            "upper(_UTF8 x'C3A4') as W from RDB$DATABASE"));
    q.execute();
    ASSERT_TRUE(q.hasRow());
    EXPECT_EQ(q.value(QStringLiteral("V")).toString(), QString::fromUtf8("\u00e4"));
    EXPECT_EQ(q.value(QStringLiteral("W")).toString().trimmed(), QString::fromUtf8("\u00c4"));
}
