/*
 * Builds the "Select camera" dialog: one combo box above an OK/Cancel row, laid out vertically.
 * The combo box starts empty and is public, so the caller fills it and reads the choice. Each time
 * the dialog is shown, its minimum width is set to fit its title.
 */
#include "workstation/widgets/UCameraSelection.h"

#include "base/LcUnit.h"
#include "workstation/widgets/DesktopPlacement.h"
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

void TFCameraSelection::showEvent(QShowEvent *event)
{
    // Wide enough for its title in the language of the day.
    setMinimumWidth(ws::titleFitWidth(this));
    QDialog::showEvent(event);
}
