#pragma once
// The tool palette: a floating column of the image windows' mouse tools, the magic-wand tolerance and
// the background-colour swatch. It cannot be closed.
#include <QColor>
#include <QList>
#include <QWidget>

#include <functional>

class QAction;
class QFrame;
class QLabel;
class QSpinBox;
class QStackedWidget;
class QToolButton;
// The palette's designed size (its placement row has it as the minimum).
inline constexpr int kToolbarWidth = 64, kToolbarHeight = 360;

class TFToolbar : public QWidget
{
    Q_OBJECT
public:
    // A tool window of `parent` with a button for each of `tools` (nine); the tolerance page shows for
    // `magicWand`. The swatch's picker starts at the colour `background` gives.
    TFToolbar(QWidget *parent, const QList<QAction *> &tools, const QAction *magicWand,
              std::function<QColor()> background);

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

signals:
    // A background colour was picked with the swatch (the swatch shows it already).
    void backgroundChosen(const QColor &colour);
    // The palette was shown: the owner selects the move tool.
    void shown();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const QAction *m_magicWand;
    std::function<QColor()> m_background;
};
