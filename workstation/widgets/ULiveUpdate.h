#pragma once
// The live-update window: the run of LiveUpdateCore with a log memo and a progress bar.
#include "workstation/LiveUpdateCore.h"

#include <QWidget>

#include <functional>

class QPlainTextEdit;
class QProgressBar;
class QStackedWidget;
class TnezpZip;

// The live-update window: no border, on top, centred, 244 x 134.
class TFLiveUpdate : public QWidget
{
    Q_OBJECT
public:
    explicit TFLiveUpdate(QWidget *parent = nullptr);
    ~TFLiveUpdate() override;

    QStackedWidget *Notebook = nullptr;
    QWidget *progress = nullptr;
    QWidget *webupdate = nullptr;
    QPlainTextEdit *cxMemo = nullptr;
    QProgressBar *cxProgressBar = nullptr;
    TnezpZip *nezpZip = nullptr;

    LiveUpdateCore Core;

    int RunLiveUpdate() { return Core.RunLiveUpdate(); }
    bool DownloadUrlToFile(const QString &address, const QString &fileName)
    {
        return Core.DownloadUrlToFile(address, fileName);
    }
    bool DownloadTextList(const QString &address, QStringList &list)
    {
        return Core.DownloadTextList(address, list);
    }
    void SetProgress(qint64 bytes);
    void SetProgressMaximum(qint64 maximum);
    qint64 ProgressMaximum() const { return m_maximum; }
    void AddLogLine(const QString &text);

    // Answers the request dialog in place of the user (tests); an empty function shows the dialog.
    using RequestAnswerer = std::function<int(const QString &versionText, bool &autoUpdate)>;
    static RequestAnswerer SetRequestAnswerer(RequestAnswerer answerer);

private:
    int AskRequest(const QString &versionText, bool &autoUpdate);
    qint64 m_maximum = 1;
};
