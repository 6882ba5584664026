#pragma once
// One main window per test program, started the way the program starts it (real catalogue in the
// process's fresh data folder), with the calls into later units recorded and every box answered.
#include "tests/support/TestEnv.h"
#include "workstation/widgets/Dialogs.h"
#include "workstation/widgets/UMain.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QStringList>

#include <functional>

class RecordingMain : public TFMainQZL
{
public:
    QStringList Opened;
    QStringList Restored;
    QList<QSize> EnsuredMasks;
    int Zooms = 0;
    QStringList SentPictures;

    QWidget *OpenImageWindow(const QString &fileName, bool isNew) override
    {
        Opened << fileName;
        return TFMainQZL::OpenImageWindow(fileName, isNew);
    }
    void MarkRestored(QWidget *window, const QString &name) override
    {
        Restored << name;
        TFMainQZL::MarkRestored(window, name);
    }
    void EnsureMask(qint32 w, qint32 h, bool) override { EnsuredMasks << QSize(w, h); }
    void ZoomFromMask() override { ++Zooms; }
    void WriteSendToPicture(const QString &fileName) override;

    void Reset();
};

// The started main window (created on first use).
RecordingMain &Main();

// Boxes shown since the last reset, and the answer given to questions.
struct BoxLog
{
    QList<ws::MessageRequest> Boxes;
    QStringList Errors;
    QMessageBox::StandardButton Answer = QMessageBox::No;
    void Reset()
    {
        Boxes.clear();
        Errors.clear();
        Answer = QMessageBox::No;
    }
};
BoxLog &Boxes();

using qzl::test::spinUntil;

// The program folder's tool and program paths.
QString ToolPath(const QString &name);
