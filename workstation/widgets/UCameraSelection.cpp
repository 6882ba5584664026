#include "workstation/widgets/UCameraSelection.h"

#include "foundation/LcUnit.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

TFCameraSelection::TFCameraSelection(QWidget *parent) : QDialog(parent)
{
    qzl::lcDeclareClass(this, QStringLiteral("TFCameraSelection"));
    setObjectName(QStringLiteral("CameraSelectionForm"));
    setWindowTitle(QStringLiteral("Select camera"));
    ComboBoxCameras = new QComboBox(this);
    ComboBoxCameras->setObjectName(QStringLiteral("ComboBoxCameras"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ButtonOK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("ButtonCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ComboBoxCameras);
    layout->addWidget(buttons);
}
