#include "platform/scanner/ScannerStrings.h"
#include "platform/scanner/widgets/ScanDialogs.h"
#include "tests/platform/scanner/SaneTestBackend.h"
#include "tests/support/NewProcess.h"
#include "tests/support/ThreadCap.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

using namespace qzl::scanner;

namespace {

class ScanDialogs : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        test::useSaneTestBackend();
        registerScannerStrings();
    }
};

// Closes the next modal dialog with accept or reject once the event loop runs it.
void answerNextDialog(bool accept)
{
    QTimer::singleShot(0, [accept] {
        if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            accept ? d->accept() : d->reject();
    });
}

}  // namespace

TEST_F(ScanDialogs, SettingsDialogIsGeneratedFromTheOptionsAndPreset)
{
    ScanSession session(sources().value(1));
    ASSERT_TRUE(session.ok());
    session.preset(200);
    ScanSettingsDialog dialog(session);
    auto *mode = qobject_cast<QComboBox *>(dialog.editor(QStringLiteral("mode")));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->currentText(), QStringLiteral("Color"));
    auto *res = qobject_cast<QDoubleSpinBox *>(dialog.editor(QStringLiteral("resolution")));
    ASSERT_NE(res, nullptr);
    EXPECT_DOUBLE_EQ(res->value(), 200.0);
    res->setValue(75);
    EXPECT_EQ(dialog.values().at(QStringLiteral("resolution")).toDouble(), 75.0);
}

TEST_F(ScanDialogs, AcquireScansWithTheDialogsValuesOrIsCancelled)
{
    const QString source = sources().value(1);
    const ScanResult plain = acquire(source, 60, false);
    ASSERT_EQ(plain.status, ScanResult::Ok) << plain.error.toStdString();
    EXPECT_EQ(plain.dpi, 60);

    answerNextDialog(true);
    const ScanResult viaDialog = acquire(source, 40, true);
    ASSERT_EQ(viaDialog.status, ScanResult::Ok) << viaDialog.error.toStdString();
    EXPECT_EQ(viaDialog.dpi, 40);

    answerNextDialog(false);
    const ScanResult cancelled = acquire(source, 40, true);
    EXPECT_EQ(cancelled.status, ScanResult::Cancelled);
    EXPECT_TRUE(cancelled.image.isNull());
}

// With no thread to be had (memory or the thread limit ran out), a scan runs on the calling thread
// instead of waiting for ever for a worker that never started. The back end may need a thread of its
// own as well (the test back end reads through one): then the scan fails in its words. In a process of
// its own, which a failure freezes.
TEST_F(ScanDialogs, AcquireScansWhenNoThreadCanBeHad)
{
    if (!qzl::test::inNewProcess(120000, qzl::test::ThreadCap::removeLeftOf))
        return;
    const QString source = sources().value(1);
    const qzl::test::ThreadCap cap;
    if (!cap.whyNot().isEmpty())
        GTEST_SKIP() << cap.whyNot().toStdString();
    const ScanResult result = acquire(source, 60, false);
    if (result.status == ScanResult::Ok) {
        EXPECT_EQ(result.dpi, 60);
        EXPECT_FALSE(result.image.isNull());
    } else {
        EXPECT_EQ(result.status, ScanResult::Failed);
        EXPECT_FALSE(result.error.isEmpty());
    }
}
