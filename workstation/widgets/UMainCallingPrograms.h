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

class CallingProgramsSite;
class QAction;
class QTimer;

namespace qzl::ipc {
struct Message;
}

class MainCallingPrograms
{
public:
    // The answer to a request (the copy-data result).
    enum RequestAnswer : qint32
    {
        RequestTaken = 0,
        RequestPictureNotOpened = 1,  // missing, no plain file, unreadable or not a picture; no window opens
        RequestOutOfRange = 2,        // a DPI or mask side beyond what its box holds; nothing is stored
    };

    explicit MainCallingPrograms(CallingProgramsSite &site);
    ~MainCallingPrograms();
    MainCallingPrograms(const MainCallingPrograms &) = delete;
    MainCallingPrograms &operator=(const MainCallingPrograms &) = delete;

    // "Send To", hidden until a request, and the zoom timer.
    void CreateActions();
    void WMCopyData(qzl::ipc::Message &message);
    void WMDropFiles(const QStringList &fileNames);
    void ActionFileSendToExecute();
    void TimerSetZoomForSendToTimer();
    // "Send To <caller>", shown while a calling program waits for its picture.
    QAction *SendToAction() const { return ActionFileSendTo; }
    bool SendToOffered() const;
    // The reply file's name in the temporary folder, created exclusively ("_1", "_2"... when taken).
    static QString CreateReplyFile(const QString &folder, const QDateTime &at);
    // The display name of a request's caller.
    static QString CallerDisplayName(const TWMImageData &request);

private:
    // Answers the request with RequestPictureNotOpened and tells the operator why, once answered.
    void RefusePicture(qzl::ipc::Message &message, const QString &problem);

    CallingProgramsSite &m_site;
    // The receiver of this unit's connections: they end with it.
    QObject m_context;
    // The last request, until the next one; the reply is addressed from it.
    TWMImageData CopyDataRequest;
    QAction *ActionFileSendTo = nullptr;
    QTimer *TimerSetZoomForSendTo = nullptr;
};
