#include "base/LateLibrary.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace qzl;

namespace {

struct ZlibApi
{
    decltype(&zlibVersion) version = nullptr;
    decltype(&crc32) crc = nullptr;
};

std::atomic<int> g_zlibBindings{0};

void bindZlib(SymbolBinder &bind, ZlibApi &api)
{
    ++g_zlibBindings;
    bind("zlibVersion", api.version);
    bind("crc32", api.crc);
}

}  // namespace

TEST(LateLibrary, MissingLibraryOrSymbolIsAnErrorNamingIt)
{
    struct Case
    {
        const char *file;
        const char *symbol;
        const char *error;  // what the error says, besides the file
    };
    const Case cases[] = {
        // A soname the loader cannot find: its own reason comes with ours.
        {"libqzl-no-such-library.so.1", "zlibVersion", "Cannot load libqzl-no-such-library.so.1: "},
        // A module of ours missing from its folder: the full path is named.
        {"/nonexistent/folder/libqzlraw.so", "qzlRawNew", "Cannot load /nonexistent/folder/libqzlraw.so: "},
        // The library is there but lacks a symbol (an older or a foreign build).
        {"libz.so.1", "qzl_no_such_symbol", "qzl_no_such_symbol not found in libz.so.1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        struct Api
        {
            decltype(&zlibVersion) first = nullptr;
            decltype(&zlibVersion) second = nullptr;
        };
        static const char *symbol;
        symbol = c.symbol;
        LateLibrary<Api> library(QString::fromLatin1(c.file), [](SymbolBinder &bind, Api &api) {
            bind("zlibVersion", api.first);
            bind(symbol, api.second);
        });
        QString error;
        EXPECT_EQ(library.get(&error), nullptr);
        EXPECT_TRUE(error.startsWith(QLatin1String(c.error))) << error.toStdString();
        // The answer is given once: a second call neither retries nor crashes, and says the same.
        QString again;
        EXPECT_EQ(library.get(&again), nullptr);
        // The callers' form: their own error, thrown with the same reason.
        try {
            library.require([](const QString &why) { throw std::runtime_error(why.toStdString()); });
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(QString::fromStdString(e.what()), error);
        }
        EXPECT_EQ(again, error);
        EXPECT_EQ(library.get(), nullptr);
    }
}

TEST(LateLibrary, FirstUseFromManyThreadsOpensOnceAndWorks)
{
    LateLibrary<ZlibApi> library(QStringLiteral("libz.so.1"), bindZlib);
    EXPECT_EQ(g_zlibBindings.load(), 0) << "nothing is opened before the first use";
    std::vector<const ZlibApi *> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = library.get(); });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(g_zlibBindings.load(), 1);
    for (const ZlibApi *api : seen)
        EXPECT_EQ(api, seen.front());
    const ZlibApi *api = seen.front();
    ASSERT_NE(api, nullptr);
    EXPECT_STREQ(api->version(), zlibVersion());
    // The CRC-32 of "123456789" is the check value of the standard.
    const char digits[] = "123456789";
    EXPECT_EQ(api->crc(0, reinterpret_cast<const Bytef *>(digits), 9), 0xCBF43926u);
}
