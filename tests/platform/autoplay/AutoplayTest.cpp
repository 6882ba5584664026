#include "platform/autoplay/AutoplayLoader.h"

#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace qzl::autoplay;

namespace {
QString programFolder()
{
    return QCoreApplication::applicationDirPath();
}
QString applicationsDir()
{
    return QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/applications");
}
QString entryOf(const QString &component)
{
    return applicationsDir() + QStringLiteral("/qzl-autoplay-%1.desktop").arg(component);
}
}  // namespace

TEST(Autoplay, RegisterWritesAValidEntryAndUnregisterRemovesIt)
{
    const QString exe = QStringLiteral("/opt/My Apps/q\"z`l$%\\bin/qzl");
    const CallResult r = registerApp(programFolder(), QStringLiteral("Quarzel 2"), exe);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    const QString path = entryOf(QStringLiteral("Quarzel_2"));
    const QByteArray text = qzl::test::readFile(path);
    EXPECT_TRUE(text.contains("Type=Application\n"));
    EXPECT_TRUE(text.contains("Name=Quarzel 2\n"));
    EXPECT_TRUE(text.contains("MimeType=x-content/image-dcf;\n"));
    EXPECT_TRUE(text.contains("NoDisplay=true\n"));
    EXPECT_TRUE(text.contains("Terminal=false\n"));
    // Quote, backquote, dollar and backslash escaped inside the quotes, then backslashes doubled by
    // the string escapes; a percent sign doubled.
    EXPECT_TRUE(text.contains("Exec=\"/opt/My Apps/q\\\\\"z\\\\`l\\\\$%%\\\\\\\\bin/qzl\"\n")) << text.constData();

    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (!validator.isEmpty()) {
        QProcess p;
        p.start(validator, {path});
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().constData();
    }

    ASSERT_TRUE(unregisterApp(programFolder(), QStringLiteral("Quarzel 2")).ok);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(unregisterApp(programFolder(), QStringLiteral("Quarzel 2")).ok);  // missing entry: success
    EXPECT_EQ(QDir(applicationsDir()).entryList(QDir::Files), QStringList());       // nothing else left
}

TEST(Autoplay, TitleIsOneSafeComponentCutTo511Units)
{
    struct Case { QString title; QString component; } cases[] = {
        {QStringLiteral("../../etc/evil"), QStringLiteral(".._.._etc_evil")},  // no folder can be named
        {QStringLiteral(".."), QStringLiteral("_..")},
        {QString(600, QLatin1Char('a')), QString(200, QLatin1Char('a'))},  // file names stay short
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(registerApp(programFolder(), c.title, QStringLiteral("/usr/bin/qzl")).ok);
        EXPECT_TRUE(QFileInfo::exists(entryOf(c.component))) << c.component.left(40).toStdString();
        if (c.title.size() == 600) {  // the title reaches the library as its first 511 characters
            EXPECT_TRUE(qzl::test::readFile(entryOf(c.component)).contains("Name=" + QByteArray(511, 'a') + "\n"));
        }
        ASSERT_TRUE(unregisterApp(programFolder(), c.title).ok);
        EXPECT_FALSE(QFileInfo::exists(entryOf(c.component)));
    }
}

TEST(Autoplay, BadInputAndMissingLibraryFail)
{
    EXPECT_FALSE(registerApp(programFolder(), QString(), QStringLiteral("/usr/bin/qzl")).ok);
    EXPECT_FALSE(registerApp(programFolder(), QStringLiteral("T"), QStringLiteral("/usr/bin/q\nzl")).ok);
    const CallResult missing = registerApp(qzl::test::freshDir(), QStringLiteral("T"), QStringLiteral("/x"));
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.error.contains(QStringLiteral("libQZCAMLIB.so"))) << missing.error.toStdString();
}
