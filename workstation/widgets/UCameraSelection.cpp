#include "workstation/widgets/UCameraSelection.h"

#include "base/LcUnit.h"
#include "workstation/widgets/Dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QVBoxLayout>

TFCameraSelection::TFCameraSelection(QWidget *parent) : QDialog(parent)
{
    qzl::lcDeclareClass(this, QStringLiteral("TFCameraSelection"));
    setObjectName(QStringLiteral("CameraSelectionForm"));
    setWindowTitle(QStringLiteral("Select camera"));
    ComboBoxCameras = new QComboBox(this);
    ComboBoxCameras->setObjectName(QStringLiteral("ComboBoxCameras"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ComboBoxCameras);
    layout->addWidget(ws::AddOkCancelRow(this).Box);
}
