// The main of every test program: fresh folders for this process, the offscreen platform, a
// QApplication, then GoogleTest. ctest lists the program's tests without the entries' environment,
// so everything is set here.
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv)
{
    const QString scratch = qzl::test::scratchDir();
    // A program that asked for a screen of its own size (useScreen) gets it through the platform's
    // configuration file; every other runs on the platform's default screen.
    QByteArray platform = "offscreen";
    if (const char *screen = std::getenv("QZL_TEST_SCREEN")) {
        const QList<QByteArray> size = QByteArray(screen).split('x');
        const QString config = qzl::test::writeFile(
            scratch + QStringLiteral("/screen.json"),
            QByteArray(R"({"screens":[{"name":"test","x":0,"y":0,"width":)") + size.value(0) +
                R"(,"height":)" + size.value(1) + R"(,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
        platform += ":configfile=" + config.toLocal8Bit();
    }
    // A test that runs a copy of its program on an X server of its own names the platform for it.
    if (const char *own = std::getenv("QZL_TEST_PLATFORM"); own && *own)
        platform = own;
    ::setenv("QT_QPA_PLATFORM", platform.constData(), 1);
    for (const char *var : {"QZL_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME"}) {
        const QString dir = qzl::test::freshDir(QString::fromLatin1(var).toLower());
        ::setenv(var, dir.toLocal8Bit().constData(), 1);
    }
    // Scanner back ends of the machine are never probed by tests (some search the network): unless a
    // test names its own configuration, SANE sees an empty back-end list.
    if (!std::getenv("SANE_CONFIG_DIR")) {
        const QString sane = qzl::test::freshDir(QStringLiteral("sane"));
        qzl::test::writeFile(sane + QStringLiteral("/dll.conf"), QByteArray());
        ::setenv("SANE_CONFIG_DIR", sane.toLocal8Bit().constData(), 1);
    }
    // A stray download of a test never leaves the machine: every proxy is a closed local port (the
    // program itself never uses a proxy for 127.0.0.1 and localhost, where the test servers run).
    for (const char *var : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        ::setenv(var, "http://127.0.0.1:9", 1);
    // The camera libraries run on the simulated camera unless a test chooses libgphoto2's core.
    ::setenv("QZL_CAMERA_SIMULATED", "1", 0);
    ::setenv("FIREBIRD_LOCK", qzl::test::freshDir(QStringLiteral("firebird-lock")).toLocal8Bit().constData(), 1);
    ::setenv("FIREBIRD_TMP", qzl::test::freshDir(QStringLiteral("firebird-tmp")).toLocal8Bit().constData(), 1);

    ::testing::InitGoogleTest(&argc, argv);
    int rc;
    {
        QApplication app(argc, argv);
        rc = RUN_ALL_TESTS();
    }
    QDir(scratch).removeRecursively();
    return rc;
}
