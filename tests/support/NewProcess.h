#pragma once
// A test whose body must run where nothing of the test program's earlier tests has happened, or that
// may freeze the process it runs in: the test starts this program again for itself alone and passes
// when that run passes within the time given. A run that is still going then is killed, and fails.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

#include <functional>

namespace qzl::test {

// True in the new process, where the test's body runs; in the test's own process it runs the new one,
// checks it, calls `after` with its process id once it ended, and returns false.
inline bool inNewProcess(int ms = 120000, const std::function<void(qint64 pid)> &after = {})
{
    if (qEnvironmentVariableIsSet("QZL_TEST_NEW_PROCESS"))
        return true;
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QZL_TEST_NEW_PROCESS"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()))});
    EXPECT_TRUE(child.waitForStarted());
    const qint64 pid = child.processId();
    const bool ended = child.waitForFinished(ms);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    const QByteArray output = child.readAll();
    if (after)
        after(pid);
    EXPECT_TRUE(ended) << "the new process did not end within " << ms << " ms:\n" << output.constData();
    if (ended && output.contains("[  SKIPPED ] 1 test")) {
        [&output] { GTEST_SKIP() << output.constData(); }();
        return false;
    }
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.constData();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
    return false;
}

} // namespace qzl::test
