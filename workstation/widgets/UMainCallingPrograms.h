#pragma once
// The main window's replies to calling programs: a request names a picture, a mask and a resolution;
// the picture opens, the mask is chosen and "Send To <caller>" appears; executed, it writes the
// picture into the temporary folder and answers the caller with its path. Pictures dropped on the
// main window open too. The main window owns it; its action and timer are the main window's children.
// It works on what it is handed and tells the window by signals.
#include "workstation/CopyDataRequest.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QTimer;
class QWidget;

namespace qzl::ipc {
struct Message;
}

// What the replies work with.
struct CallingProgramsParts
{
    // The boxes of the mask bar a request sets.
    enum class MaskBarBox
    {
        Resolution,
        MaskWidth,
        MaskHeight
    };

    // The parent of the action and the timer, minimised once a reply is delivered.
    QWidget *window = nullptr;
    // The main window's own window handle, which replies name as their sender (0 before it listens).
    std::function<quint32()> windowHandle;
    // Opens a picture in a new image window; throws the picture layer's error for a file it cannot read.
    std::function<void(const QString &fileName)> openPicture;
    // Writes the active picture as the reply's JPEG file; throws when there is none.
    std::function<void(const QString &fileName)> writeSendToPicture;
    // Whether the mask bar's box can show the value.
    std::function<bool(MaskBarBox box, qint32 value)> maskBarHolds;
    // The mask bar and the capture process take the mask; a mask of that size is stored when missing.
    std::function<void(qint32 width, qint32 height)> takeRequestedMask;
};

class MainCallingPrograms : public QObject
{
    Q_OBJECT
public:
    // The answer to a request (the copy-data result).
    enum RequestAnswer : qint32
    {
        RequestTaken = 0,
        RequestPictureNotOpened = 1,  // missing, no plain file, unreadable or not a picture; no window opens
        RequestOutOfRange = 2,        // a DPI or mask side beyond what its box holds; nothing is stored
    };

    explicit MainCallingPrograms(CallingProgramsParts parts);
    ~MainCallingPrograms() override;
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

signals:
    // The main window is to come to the front (a request was handled, or a second start woke it).
    void frontRequested();
    // A line for the debug log.
    void logLine(const QString &text);
    // The mask bar is to show the resolution a request asked for.
    void resolutionRequested(qint32 dpi);
    // The active picture's zoom is to follow the mask.
    void zoomFromMaskRequested();

private:
    // Answers the request with RequestPictureNotOpened and tells the operator why, once answered.
    void RefusePicture(qzl::ipc::Message &message, const QString &problem);

    CallingProgramsParts m_parts;
    // The last request, until the next one; the reply is addressed from it.
    TWMImageData CopyDataRequest;
    QAction *ActionFileSendTo = nullptr;
    QTimer *TimerSetZoomForSendTo = nullptr;
};
