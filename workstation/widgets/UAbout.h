/*
 * Declares the About dialog. Its widgets are public members, created and laid out by the
 * constructor, and ShowApplicationIcon paints the application's window icon into ImageIcon at the
 * icon's own size.
 */
#pragma once
// The About box.
#include <QDialog>

class QLabel;
class QPushButton;
class TvclbLabel;

class TFAbout : public QDialog
{
    Q_OBJECT
public:
    explicit TFAbout(QWidget *parent, QAction *title, QAction *version, QAction *update);

    QLabel *ImageIcon = nullptr;
    QLabel *ImageLogo = nullptr;
    TvclbLabel *LabelTitle = nullptr;
    TvclbLabel *LabelVersion = nullptr;
    QLabel *LabelWeb = nullptr;
    QLabel *LabelEMail = nullptr;
    QPushButton *ButtonClose = nullptr;
    QPushButton *ButtonUpdate = nullptr;

    void ShowApplicationIcon();
};
