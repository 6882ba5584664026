#pragma once
// The splash form shown while the main window starts up.
#include <QWidget>

#include <functional>

class QLabel;
class TvclbLabel;

class TFormSplash : public QWidget
{
    Q_OBJECT
public:
    explicit TFormSplash(QWidget *parent = nullptr);

    QLabel *ImageSplashQZL = nullptr;
    QLabel *ImageSplashQZV = nullptr;
    TvclbLabel *ActionLabelVersion = nullptr; // follows ActionApplicationVersion
    TvclbLabel *vclbLabel1 = nullptr;         // follows ActionApplicationLoadingState

    // Binds the labels to the main window's actions.
    void BindActions(QAction *version, QAction *loadingState);
    // The labels follow the main window's actions once they are updated; without them the version
    // label stays empty.
    void RefreshLabels(const std::function<void()> &updateActions);
    void Repaint();
};
