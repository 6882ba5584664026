#pragma once
// The colour picker "Color select": one colour in RGB and HSV, through an HSV colour box.
#include <QDialog>

class QFrame;
class QLineEdit;
class QSpinBox;

namespace qzl::imaging {
class HsvBox;
}

class TFColorSel : public QDialog
{
    Q_OBJECT
public:
    explicit TFColorSel(QWidget *owner);

    qzl::imaging::HsvBox *HSVBox1 = nullptr;
    QFrame *Panel2 = nullptr;
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr, *Edit5 = nullptr,
              *Edit6 = nullptr;
    QSpinBox *UpDown1 = nullptr, *UpDown2 = nullptr, *UpDown3 = nullptr, *UpDown4 = nullptr,
             *UpDown5 = nullptr, *UpDown6 = nullptr;

    // Shows the box's colour in the edits, up-downs and panel.
    void Refresh();
    void RgbEditChange();
    void HueEditChange();
    void SatValEditChange();

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_updating = false;
};
