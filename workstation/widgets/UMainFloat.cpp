/*
 * Implements the camera preview panel, a tool window that draws the waiting live-view frame on a
 * 100 ms tick. It also drives the camera's zoom, viewfinder output and profiles, and mirrors the
 * main window's capture actions in its check boxes and buttons. Shared state arrives through
 * PreviewPanelParts: the CaptureState for capabilities and live-view flags, the camera, and the
 * ViewfinderFrame that the capture fills and this panel consumes. BindActions runs once the
 * actions exist. Showing the panel starts live view or a control-only mode; closing it stops the
 * camera unless HideOnly is set. Requests to the capture go out as signals.
 */
#include "workstation/widgets/UMainFloat.h"

#include "camera/CamRemote.h"
#include "base/Guard.h"
#include "base/LcUnit.h"
#include "base/ResStr.h"
#include "platform/data/DataSet.h"
#include "workstation/CaptureCore.h"
#include "workstation/CaptureState.h"
#include "workstation/ViewfinderFrame.h"
#include "workstation/UCaptureStrings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

using qzl::resStr;

namespace {

// A message box runs its own event loop; the capture ticks wait for it to close.
bool MessageBoxOpen()
{
    // Only a QMessageBox counts. Other modal dialogs leave the ticks running.
    return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr;
}

} // namespace

// A tool window of the main window stays above it; it is not kept above every window, so the program's
// own dialogs and message boxes are never hidden under it.
TFMainFloat::TFMainFloat(const PreviewPanelParts &parts) : QWidget(parts.Owner, Qt::Tool), m_parts(parts)
{
    qzl::lcDeclareClass(this, QStringLiteral("TFMainFloat"));
    setObjectName(QStringLiteral("FMainFloat"));
    setWindowTitle(QStringLiteral("Preview"));
    // A tool window of the main window: it never keeps the program running once the main window closes.
    setAttribute(Qt::WA_QuitOnClose, false);
    // This height holds only until the first show, since FormShow clears the minimum and maximum
    // heights.
    setFixedHeight(504);

    TimerUpdateViewfinder = new QTimer(this);
    TimerUpdateViewfinder->setObjectName(QStringLiteral("TimerUpdateViewfinder"));
    // The tick is started in both of FormShow's modes.
    TimerUpdateViewfinder->setInterval(100);
    qzl::guardedConnect(TimerUpdateViewfinder, &QTimer::timeout, this,
                        [this] { TimerUpdateViewfinderTimer(); });

    Image = new QLabel(this);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setFixedSize(320, 320);
    // Every frame is stretched to the 320 by 320 label, whatever its aspect.
    Image->setScaledContents(true);
    cxLabelPreviewNotAvailable = new QLabel(QStringLiteral("Preview not available"), Image);
    cxLabelPreviewNotAvailable->setObjectName(QStringLiteral("cxLabelPreviewNotAvailable"));
    // The notice is a child of Image, so it sits over the picture and not in the layout.
    cxLabelPreviewNotAvailable->move(100, 150);

    TrackBarZoom = new QSlider(Qt::Vertical, this);
    TrackBarZoom->setObjectName(QStringLiteral("TrackBarZoom"));
    TrackBarZoom->setPageStep(1);
    TrackBarZoom->setRange(0, 1);
    TrackBarZoom->setInvertedAppearance(true); // "Far" above, "Near" below
    TrackBarZoom->setInvertedControls(true);   // so the arrow keys move the handle their way
    LabelFar = new QLabel(QStringLiteral("Far"), this);
    LabelFar->setObjectName(QStringLiteral("LabelFar"));
    LabelNear = new QLabel(QStringLiteral("Near"), this);
    LabelNear->setObjectName(QStringLiteral("LabelNear"));
    LabelZoom = new QLabel(QStringLiteral("Zoom"), this);
    LabelZoom->setObjectName(QStringLiteral("LabelZoom"));
    LabelZoomPos = new QLabel(QStringLiteral("0"), this);
    LabelZoomPos->setObjectName(QStringLiteral("LabelZoomPos"));
    qzl::guardedConnect(TrackBarZoom, &QSlider::valueChanged, this, [this] { TrackBarZoomChange(); });

    SpinEditBitmapRotation = new QSpinBox(this);
    SpinEditBitmapRotation->setObjectName(QStringLiteral("SpinEditBitmapRotation"));
    // The box accepts any int, not only the four angles the buttons set. Each change goes through
    // SpinEditBitmapRotationPropertiesChange.
    SpinEditBitmapRotation->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    qzl::guardedConnect(SpinEditBitmapRotation, &QSpinBox::valueChanged, this,
                        [this] { SpinEditBitmapRotationPropertiesChange(); });
    auto angleButton = [this](const char *name, const QString &caption, int degrees) {
        auto *button = new QPushButton(caption, this);
        button->setObjectName(QLatin1String(name));
        qzl::guardedConnect(button, &QPushButton::clicked, this,
                            [this, degrees] { SpinEditBitmapRotation->setValue(degrees); });
        return button;
    };
    cxButton0Gradi = angleButton("cxButton0Gradi", QStringLiteral("0°"), 0);
    cxButton90Gradi = angleButton("cxButton90Gradi", QStringLiteral("90°"), 90);
    cxButton180Gradi = angleButton("cxButton180Gradi", QStringLiteral("180°"), 180);
    cxButton270Gradi = angleButton("cxButton270Gradi", QStringLiteral("270°"), 270);

    ComboBoxViewFinderMode = new QComboBox(this);
    ComboBoxViewFinderMode->setObjectName(QStringLiteral("ComboBoxViewFinderMode"));
    ComboBoxViewFinderMode->addItems({QStringLiteral("Viewfinder off on camera"),
                                      QStringLiteral("Viewfinder to video out"),
                                      QStringLiteral("Viewfinder to LCD")});
    // No mode is chosen at first, so FormShow's first choice of a mode is always a change. The
    // handler ignores it while the viewfinder is inactive.
    ComboBoxViewFinderMode->setCurrentIndex(-1);
    qzl::guardedConnect(ComboBoxViewFinderMode, &QComboBox::currentIndexChanged, this,
                        [this] { ComboBoxViewFinderModeChange(); });

    ComboBoxProfilesList = new QComboBox(this);
    ComboBoxProfilesList->setObjectName(QStringLiteral("ComboBoxProfilesList"));
    ButtonApplyProfile = new QPushButton(QStringLiteral("Apply"), this);
    ButtonApplyProfile->setObjectName(QStringLiteral("ButtonApplyProfile"));
    qzl::guardedConnect(ButtonApplyProfile, &QPushButton::clicked, this,
                        [this] { ButtonApplyProfileClick(); });

    cxButtonGetPicture = new QPushButton(QStringLiteral("Get Picture"), this);
    cxButtonGetPicture->setObjectName(QStringLiteral("cxButtonGetPicture"));
    cxCheckBoxUseMask = new QCheckBox(QStringLiteral("Use Mask"), this);
    cxCheckBoxUseMask->setObjectName(QStringLiteral("cxCheckBoxUseMask"));
    cxCheckBoxAutoWhiteBalance = new QCheckBox(QStringLiteral("Auto White Background"), this);
    cxCheckBoxAutoWhiteBalance->setObjectName(QStringLiteral("cxCheckBoxAutoWhiteBalance"));
    cxCheckBoxAFLocked = new QCheckBox(QStringLiteral("AF Locked"), this);
    cxCheckBoxAFLocked->setObjectName(QStringLiteral("cxCheckBoxAFLocked"));
    cxButtonSettings = new QPushButton(QStringLiteral("Settings"), this);
    cxButtonSettings->setObjectName(QStringLiteral("cxButtonSettings"));
    cxButtonEqualize = new QPushButton(QStringLiteral("Equalize"), this);
    cxButtonEqualize->setObjectName(QStringLiteral("cxButtonEqualize"));
    ButtonSetAE = new QPushButton(QStringLiteral("Set AE, AF and WB"), this);
    ButtonSetAE->setObjectName(QStringLiteral("ButtonSetAE"));
    // The button keeps its place in the grid while hidden.
    ButtonSetAE->hide();
    qzl::guardedConnect(ButtonSetAE, &QPushButton::clicked, this, [this] { ButtonSetAEClick(); });

    auto *layout = new QGridLayout(this);
    layout->addWidget(Image, 0, 0, 4, 4);
    auto *zoom = new QVBoxLayout;
    zoom->addWidget(LabelZoom);
    zoom->addWidget(LabelFar);
    zoom->addWidget(TrackBarZoom, 1);
    zoom->addWidget(LabelNear);
    zoom->addWidget(LabelZoomPos);
    layout->addLayout(zoom, 0, 4, 4, 1);
    auto *angles = new QHBoxLayout;
    angles->addWidget(SpinEditBitmapRotation);
    for (QPushButton *b : {cxButton0Gradi, cxButton90Gradi, cxButton180Gradi, cxButton270Gradi})
        angles->addWidget(b);
    layout->addLayout(angles, 4, 0, 1, 5);
    layout->addWidget(ComboBoxViewFinderMode, 5, 0, 1, 5);
    auto *profiles = new QHBoxLayout;
    profiles->addWidget(ComboBoxProfilesList, 1);
    profiles->addWidget(ButtonApplyProfile);
    layout->addLayout(profiles, 6, 0, 1, 5);
    layout->addWidget(cxButtonGetPicture, 7, 0, 1, 2);
    layout->addWidget(cxCheckBoxUseMask, 7, 2, 1, 3);
    layout->addWidget(cxCheckBoxAutoWhiteBalance, 8, 0, 1, 2);
    layout->addWidget(cxCheckBoxAFLocked, 8, 2, 1, 3);
    layout->addWidget(cxButtonSettings, 9, 0, 1, 2);
    layout->addWidget(cxButtonEqualize, 9, 2, 1, 2);
    layout->addWidget(ButtonSetAE, 9, 4);
}

void TFMainFloat::BindActions()
{
    // A null action leaves its box unbound. Otherwise the box follows the action's checked and
    // enabled state on each change. After a click the box is set again from the action, so it
    // shows whatever state the action ended in.
    auto bindCheck = [this](QCheckBox *box, QAction *action) {
        if (!action)
            return;
        box->setChecked(action->isChecked());
        connect(action, &QAction::changed, box, [box, action] {
            box->setChecked(action->isChecked());
            box->setEnabled(action->isEnabled());
        });
        qzl::guardedConnect(box, &QCheckBox::clicked, this, [box, action](bool checked) {
            if (action->isCheckable())
                action->setChecked(checked);
            action->trigger();
            box->setChecked(action->isChecked());
        });
    };
    bindCheck(cxCheckBoxUseMask, m_parts.UseMask);
    bindCheck(cxCheckBoxAutoWhiteBalance, m_parts.AutoWhiteBalance);
    auto bindButton = [this](QPushButton *button, QAction *action) {
        if (!action)
            return;
        qzl::guardedConnect(button, &QPushButton::clicked, this, [action] { action->trigger(); });
    };
    bindButton(cxButtonGetPicture, m_parts.GetPicture);
    // The button shows what its action can do: disabled while the capture is not running.
    if (QAction *getPicture = m_parts.GetPicture) {
        cxButtonGetPicture->setEnabled(getPicture->isEnabled());
        connect(getPicture, &QAction::changed, cxButtonGetPicture,
                [this, getPicture] { cxButtonGetPicture->setEnabled(getPicture->isEnabled()); });
    }
    bindButton(cxButtonSettings, m_parts.Settings);
    bindButton(cxButtonEqualize, m_parts.Equalize);
    if (QAction *afLocked = m_parts.AFLocked) {
        // After the trigger the box takes the lock state from CaptureState rather than from the
        // click.
        qzl::guardedConnect(cxCheckBoxAFLocked, &QCheckBox::clicked, this, [this, afLocked] {
            afLocked->trigger();
            cxCheckBoxAFLocked->setChecked(m_parts.State->AfLocked());
        });
    }
    // The box shows the focus lock however it was set (the panel, the menu, the bar).
    connect(m_parts.State, &CaptureState::afLockChanged, cxCheckBoxAFLocked, &QCheckBox::setChecked);
}

void TFMainFloat::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    qzl::guarded([this] { FormShow(); })();
}

void TFMainFloat::closeEvent(QCloseEvent *event)
{
    // With HideOnly, closing only hides the panel: the viewfinder flag is cleared, but the camera
    // is neither stopped nor asked to stop.
    if (HideOnly) {
        m_parts.State->SetViewfinderActive(false);
        event->accept();
        return;
    }
    try {
        FormClose();
    } catch (...) {
        // Closing is reset, so a later close is not seen as already under way. The event is still
        // accepted and the window closes.
        Closing = false;
        qzl::handleCurrentException();
    }
    event->accept();
}

void TFMainFloat::FormShow()
{
    ComboBoxViewFinderMode->setEnabled(true);
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    if (m_parts.State->Capabilities().DoSupportViewfinder) {
        setWindowTitle(resStr(ws::rsCameraPreviewPanel));
        // Closing the panel leaves live view running: a second start is refused by the camera.
        m_parts.State->StartLiveView(*m_parts.Camera);
        // Index 2 ("Viewfinder to LCD") maps to output 0 in ComboBoxViewFinderModeChange.
        ComboBoxViewFinderMode->setCurrentIndex(2);
        TimerUpdateViewfinder->start();
        cxLabelPreviewNotAvailable->hide();
    } else {
        setWindowTitle(resStr(ws::rsCameraControlPanel));
        m_parts.State->SetViewfinderActive(false);
        ComboBoxViewFinderMode->setCurrentIndex(0);
        ComboBoxViewFinderMode->setEnabled(false);
        // The tick also runs without live view, so a picture's preview placed in the frame is
        // still drawn.
        TimerUpdateViewfinder->start();
        cxLabelPreviewNotAvailable->show();
    }
    Closing = false;
    // Each show applies the profile currently chosen in the list through profileChosen.
    ButtonApplyProfile->click();
}

void TFMainFloat::FormClose()
{
    // Closing is set only while stopCameraWanted is emitted, and the request goes out only while
    // the remote connection is open.
    Closing = true;
    if (m_parts.State->RemoteOpen())
        emit stopCameraWanted();
    m_parts.State->SetViewfinderActive(false);
    Closing = false;
}

void TFMainFloat::LogStep(const QString &line)
{
    emit logLine(line);
    emit memoryStatusWanted();
}

void TFMainFloat::TimerUpdateViewfinderTimer()
{
    // Under a message box the frame waits: a drawing that fails would otherwise open a new box every
    // tick.
    if (MessageBoxOpen())
        return;
    LogStep(QStringLiteral("Enter on TimerUpdateViewfinderTimerEvent"));
    // The frame is shared with the capture, which fills it. The panel hands it back with Done once
    // drawn.
    ViewfinderFrame &frame = *m_parts.Frame;
    // With no frame ready, the tick writes only its enter and exit log lines.
    if (frame.Ready) {
        try {
            cxLabelPreviewNotAvailable->hide();
            // The order matters: the centre frame is drawn first, then the picture is rotated, and
            // the scale bar is drawn last on the final orientation.
            capture::DrawCentreFrame(frame.Picture);
            LogStep(QStringLiteral("...rotating bitmap"));
            if (capture::EffectiveRotation(SpinEditBitmapRotation->value()) > 0)
                m_parts.RotateFrame->trigger();
            LogStep(QStringLiteral("...scaling bitmap"));
            capture::DrawScaleBar(frame.Picture, TrackBarZoom->value());
        } catch (...) {
            // A failure while drawing hands the frame back with Done(false), and a failure while
            // showing it uses Done(). Either way the exception goes on to the caller.
            frame.Done(false);
            throw;
        }
        try {
            Image->setPixmap(QPixmap::fromImage(frame.Picture));
            LogStep(QStringLiteral("...assigning ViewfinderPic data"));
        } catch (...) {
            frame.Done();
            throw;
        }
        frame.Done();
        LogStep(QStringLiteral("...freeing ViewfinderPic object"));
        LogStep(QStringLiteral("...creating a ViewfinderPic instance as TBitmap"));
    }
    LogStep(QStringLiteral("Exit from TimerUpdateViewfinderTimerEvent"));
}

void TFMainFloat::TrackBarZoomChange()
{
    // Without zoom support, neither the label nor the camera follows the slider.
    if (!m_parts.State->Capabilities().DoSupportZoom)
        return;
    LabelZoomPos->setText(QString::number(TrackBarZoom->value()));
    // The camera's zoom is moved only while the release process is active; otherwise only the
    // label changes.
    if (m_parts.State->ReleaseProcessActive())
        m_parts.Camera->SetZoomPos(TrackBarZoom->value());
}

void TFMainFloat::ComboBoxViewFinderModeChange()
{
    if (!m_parts.State->ViewfinderActive())
        return;
    // The component's outputs: 0 camera screen, 1 video out, 2 off.
    static const int outputs[] = {2, 1, 0};
    const int index = ComboBoxViewFinderMode->currentIndex();
    // This also returns for -1, the state before FormShow chooses a mode.
    if (index < 0 || index > 2)
        return;
    m_parts.Camera->SetViewfinderOutput(outputs[index]);
}

void TFMainFloat::SpinEditBitmapRotationPropertiesChange()
{
    // With no masks dataset, or while its controls are disabled, a rotation change is not
    // announced.
    if (!m_parts.Masks || m_parts.Masks->controlsDisabled())
        return;
    emit rotationChanged();
}

void TFMainFloat::ButtonApplyProfileClick()
{
    emit profileChosen(ComboBoxProfilesList->currentText());
}

void TFMainFloat::FillProfileList(const QString &wanted)
{
    // The current name is read before clear() empties the list.
    const QString keep = ComboBoxProfilesList->currentText();
    ComboBoxProfilesList->clear();
    qzl::data::DataSet *profiles = m_parts.Profiles;
    // Without an active profiles dataset the list stays empty.
    if (!profiles || !profiles->active())
        return;
    const int column = profiles->fieldIndex(QStringLiteral("PROFILE_NAME"));
    for (int row = 0; row < profiles->recordCount(); ++row)
        ComboBoxProfilesList->addItem(profiles->rowValue(row, column).toString());
    // A non-empty `wanted` wins; otherwise the previous choice is kept. For example, with `wanted`
    // empty and "Studio" chosen before, "Studio" is chosen again if it still exists. If it no
    // longer exists the first row is chosen, and an empty list chooses -1.
    const int at = ComboBoxProfilesList->findText(wanted.isEmpty() ? keep : wanted);
    ComboBoxProfilesList->setCurrentIndex(at >= 0 ? at : (ComboBoxProfilesList->count() ? 0 : -1));
}

void TFMainFloat::ButtonSetAEClick()
{
    // Bound to the hidden "Set AE, AF and WB" button, this asks the camera for auto exposure,
    // focus and white balance in one call.
    m_parts.Camera->DoAeAfAwb();
}
