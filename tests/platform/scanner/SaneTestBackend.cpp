/*
 * Writes a fresh SANE configuration enabling only the test backend, with two grey 8-bit 50 DPI
 * devices, and points SANE_CONFIG_DIR at it; a static flag makes repeat calls return at once.
 */
#include "tests/platform/scanner/SaneTestBackend.h"

#include "tests/support/TestEnv.h"

#include <cstdlib>

namespace qzl::scanner::test {

void useSaneTestBackend()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const QString dir = qzl::test::freshDir(QStringLiteral("sane"));
    qzl::test::writeFile(dir + QStringLiteral("/dll.conf"), "test\n");
    qzl::test::writeFile(dir + QStringLiteral("/test.conf"),
                         "number_of_devices 2\nmode Gray\ndepth 8\nresolution 50.0\n"
                         "test-picture \"Solid black\"\n");
    ::setenv("SANE_CONFIG_DIR", dir.toLocal8Bit().constData(), 1);
}

}  // namespace qzl::scanner::test
