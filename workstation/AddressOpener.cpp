#include "workstation/AddressOpener.h"

#include "base/ChildProcess.h"
#include "base/DebugLog.h"

#include <QProcess>
#include <QUrl>

#include <memory>

namespace ws {

void OpenAddress(const QUrl &address, QObject *owner, std::function<void()> failed, const QString &program)
{
    auto *opener = new QProcess(owner);
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    // The browser or mail program it starts may stay open for hours: it must not hold the catalogue.
    qzl::startWithoutOurDescriptors(*opener);
    // Either end reports once: a process that failed to start also finishes with no exit code.
    auto reported = std::make_shared<bool>(false);
    auto fail = [reported, failed = std::move(failed), opener](const QString &why) {
        if (*reported)
            return;
        *reported = true;
        qzl::debugLog(QStringLiteral("%1 could not open %2: %3")
                            .arg(opener->program(), opener->arguments().value(0), why));
        if (failed)
            failed();
    };
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, fail](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            fail(opener->errorString());
            opener->deleteLater();
        }
    });
    QObject::connect(opener, &QProcess::finished, opener,
                     [opener, fail](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit)
                             fail(QStringLiteral("ended by a signal"));
                         else if (code != 0)
                             fail(QStringLiteral("exit code %1").arg(code));
                         opener->deleteLater();
                     });
    // The browser or mail program stays when the owner goes (the program ends): destroying the opener
    // would kill it, and its end would read as a failure.
    QObject::connect(owner, &QObject::destroyed, opener, [opener] {
        opener->disconnect();
        opener->setParent(nullptr);
        QObject::connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
    });
    opener->start(program, {address.toString(QUrl::FullyEncoded)});
}

} // namespace ws
