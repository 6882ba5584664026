#pragma once
// The tool palette: a floating column of the image windows' mouse tools, the magic-wand tolerance and
// the background-colour swatch. It cannot be closed.
#include <QWidget>

class QAction;
class QFrame;
class QLabel;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class MainSite;

class TFToolbar : public QWidget
{
    Q_OBJECT
public:
    explicit TFToolbar(MainSite *site);

    QToolButton *SpeedButton[9] = {};
    QLabel *Image = nullptr;
    QFrame *ShapeColor = nullptr;
    QStackedWidget *cxPageControlToolbar = nullptr;
    QWidget *cxTabSheetMagicWand = nullptr;
    QSpinBox *cxSpinEditMagicWandTolerance = nullptr;

    int GetMagicWandTolerance() const;
    void SetMagicWandTolerance(int value);
    void PickBackgroundColor();
    QColor SwatchColor() const;
    void SetSwatchColor(const QColor &colour);
    // Presses the buttons of this action (the others come up) and shows the tolerance page only for
    // the magic wand.
    void ShowTool(QAction *action);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MainSite *m_site;
};
