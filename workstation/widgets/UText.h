#pragma once
// The text-style bar "Text Style": the character style of the text box being typed in an image window.
#include <QWidget>

class QComboBox;
class QFrame;
class QLineEdit;
class QSpinBox;
class QToolButton;

namespace qzl::imaging {
class ImageView;
}

class TFText : public QWidget
{
    Q_OBJECT
public:
    // A tool window of owner (the main window), for the text being typed in view.
    TFText(QWidget *owner, qzl::imaging::ImageView *view);

    QToolButton *ToolButtonObjectSelect = nullptr;
    QComboBox *FontName = nullptr;
    QLineEdit *FontSize = nullptr;
    QSpinBox *UpDown1 = nullptr;
    QToolButton *BoldButton = nullptr, *ItalicButton = nullptr, *UnderlineButton = nullptr;
    QToolButton *LeftAlign = nullptr, *CenterAlign = nullptr, *RightAlign = nullptr, *JustifyAlign = nullptr;
    QToolButton *ColorSelect = nullptr;
    QToolButton *ToolButtonOK = nullptr, *ToolButtonCancel = nullptr;

    void ReadFromText();
    void Controls2Text();
    QColor CharColor() const { return m_colour; }
    void SetCharColor(const QColor &colour);
    void ColorSelectClick();
    void ToolButtonOKClick();
    void ToolButtonCancelClick();

signals:
    // "OK" (apply) or "Cancel" was confirmed: the text goes into the picture as an undo step, or away.
    void textEnded(bool apply);

protected:
    void showEvent(QShowEvent *event) override;

private:
    qzl::imaging::ImageView *m_view;
    QColor m_colour = Qt::black;
    bool m_updating = false;
    bool m_placed = false;
};
