#pragma once
// The main window's replies to calling programs: a request names a picture, a mask and a resolution;
// the picture opens, the mask is chosen and "Send To <caller>" appears; executed, it writes the
// picture into the temporary folder and answers the caller with its path. Pictures dropped on the
// main window open too. The main window owns it; its action and timer are the main window's children.
#include "workstation/CopyDataRequest.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

class QAction;
class QTimer;
class TFMainQZL;

namespace qzl::ipc {
struct Message;
}

class MainCallingPrograms
{
public:
    explicit MainCallingPrograms(TFMainQZL &main);
    ~MainCallingPrograms();
    MainCallingPrograms(const MainCallingPrograms &) = delete;
    MainCallingPrograms &operator=(const MainCallingPrograms &) = delete;

    // The last request, until the next one; the reply is addressed from it.
    TWMImageData CopyDataRequest;
    QAction *ActionFileSendTo = nullptr;
    QTimer *TimerSetZoomForSendTo = nullptr;

    // "Send To", hidden until a request, and the zoom timer.
    void CreateActions();
    void WMCopyData(qzl::ipc::Message &message);
    void WMDropFiles(const QStringList &fileNames);
    void ActionFileSendToExecute();
    void TimerSetZoomForSendToTimer();
    // The reply file's name in the temporary folder, created exclusively ("_1", "_2"... when taken).
    static QString CreateReplyFile(const QString &folder, const QDateTime &at);
    // The display name of a request's caller.
    static QString CallerDisplayName(const TWMImageData &request);

private:
    TFMainQZL &m_main;
    // The receiver of this unit's connections: they end with it.
    QObject m_context;
};
