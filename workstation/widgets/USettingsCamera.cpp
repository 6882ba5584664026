// The settings dialog's camera parameters and camera profiles.
#include "workstation/widgets/USettings.h"

#include "camera/CamRemote.h"
#include "base/Guard.h"
#include "base/ResStr.h"
#include "platform/data/DataSet.h"
#include "workstation/widgets/Dialogs.h"
#include "workstation/UCaptureStrings.h"
#include "workstation/CaptureState.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>

#include <cstring>

using qzl::resStr;

using capture::kParamCount;
// The catalogue keeps a camera profile's name in 50 characters.
constexpr int kProfileNameLength = 50;

void TFSettings::CreateCameraParamControls(QBoxLayout *page)
{
    QWidget *parent = TabSheetCamera;
    auto *grid = new QGridLayout;
    const auto &rows = capture::CameraParamRows();
    for (int k = 0; k < kParamCount - 1; ++k) {
        auto *label = new QLabel(QLatin1String(rows[size_t(k)].Label), parent);
        // The label's object name is "Label" followed by the combo's control name without its
        // first eight characters.
        label->setObjectName(QStringLiteral("Label") + QLatin1String(rows[size_t(k)].Control).mid(8));
        auto *combo = new QComboBox(parent);
        combo->setObjectName(QLatin1String(rows[size_t(k)].Control));
        combo->setEnabled(false);
        ParamCombos[size_t(k)] = combo;
        // Two parameters share a grid row, each as a label and combo pair: row k / 2, label in
        // column (k % 2) * 2. For example, k = 5 lands in row 2, label in column 2, combo in
        // column 3.
        grid->addWidget(label, k / 2, (k % 2) * 2);
        grid->addWidget(combo, k / 2, (k % 2) * 2 + 1);
        qzl::guardedConnect(combo, &QComboBox::currentIndexChanged, this,
                            [this] { ComboBoxImageModePropertiesChange(); });
    }
    // Choosing "Kelvin" by hand opens the Kelvin edit as reading it from the camera does.
    qzl::guardedConnect(ParamCombos[7], &QComboBox::currentIndexChanged, this,
                        [this] { ComboBoxWhiteBalanceChange(); });
    // The last parameter has no combo; it is this check box, ticked for the value 1 (see
    // ParamsToDialog).
    CheckBoxBeep = new QCheckBox(QStringLiteral("Camera beep"), parent);
    CheckBoxBeep->setObjectName(QStringLiteral("CheckBoxBeep"));
    CheckBoxBeep->setEnabled(false);
    qzl::guardedConnect(CheckBoxBeep, &QCheckBox::toggled, this,
                        [this] { ComboBoxImageModePropertiesChange(); });
    auto *kelvinLabel = new QLabel(QStringLiteral("White balance kelvin:"), parent);
    kelvinLabel->setObjectName(QStringLiteral("LabelWhiteBalanceKelvin"));
    EditWhiteBalanceKelvin = new QLineEdit(parent);
    EditWhiteBalanceKelvin->setObjectName(QStringLiteral("EditWhiteBalanceKelvin"));
    EditWhiteBalanceKelvin->setEnabled(false);
    qzl::guardedConnect(EditWhiteBalanceKelvin, &QLineEdit::textChanged, this,
                        [this] { ComboBoxImageModePropertiesChange(); });
    // The beep and Kelvin row goes at grid row (kParamCount - 1) / 2. With ten combos, that is row
    // 5, below rows 0 to 4.
    const int next = (kParamCount - 1) / 2;
    grid->addWidget(CheckBoxBeep, next, 0, 1, 2);
    grid->addWidget(kelvinLabel, next, 2);
    grid->addWidget(EditWhiteBalanceKelvin, next, 3);
    page->addLayout(grid);

    auto *batteryRow = new QHBoxLayout;
    auto *batteryLabel = new QLabel(QStringLiteral("Battery:"), parent);
    batteryLabel->setObjectName(QStringLiteral("LabelBattery"));
    LabelBatterySource = new QLabel(QStringLiteral("-"), parent);
    LabelBatterySource->setObjectName(QStringLiteral("LabelBatterySource"));
    ProgressBarBattery = new QProgressBar(parent);
    ProgressBarBattery->setObjectName(QStringLiteral("ProgressBarBattery"));
    // The battery level is shown as a position from 1 to 5. QProgressBar ignores a value outside
    // that range, so ShowBatteryLevel keeps the old position for one.
    ProgressBarBattery->setRange(1, 5);
    ProgressBarBattery->setValue(1);
    ProgressBarBattery->setTextVisible(false);
    auto *bodyLabel = new QLabel(QStringLiteral("Body ID:"), parent);
    bodyLabel->setObjectName(QStringLiteral("LabelBodyID"));
    LabelBodyIDValue = new QLabel(parent);
    LabelBodyIDValue->setObjectName(QStringLiteral("LabelBodyIDValue"));
    EditOwnerName = new QLineEdit(parent);
    EditOwnerName->setObjectName(QStringLiteral("EditOwnerName"));
    EditOwnerName->hide();
    ButtonSetOwnerName = new QPushButton(QStringLiteral("Set Owner"), parent);
    ButtonSetOwnerName->setObjectName(QStringLiteral("ButtonSetOwnerName"));
    ButtonSetOwnerName->hide();
    // The button does nothing here itself; its click is passed on as ownerNameSendWanted.
    connect(ButtonSetOwnerName, &QPushButton::clicked, this, &TFSettings::ownerNameSendWanted);
    batteryRow->addWidget(batteryLabel);
    batteryRow->addWidget(LabelBatterySource);
    batteryRow->addWidget(ProgressBarBattery);
    batteryRow->addWidget(bodyLabel);
    batteryRow->addWidget(LabelBodyIDValue);
    batteryRow->addWidget(EditOwnerName);
    batteryRow->addWidget(ButtonSetOwnerName);
    page->addLayout(batteryRow);

    auto *profileRow = new QHBoxLayout;
    ComboBoxProfilesList = new QComboBox(parent);
    ComboBoxProfilesList->setObjectName(QStringLiteral("ComboBoxProfilesList"));
    ButtonSaveProfile = new QPushButton(QStringLiteral("Save"), parent);
    ButtonSaveProfile->setObjectName(QStringLiteral("ButtonSaveProfile"));
    ButtonDeleteProfile = new QPushButton(QStringLiteral("Delete"), parent);
    ButtonDeleteProfile->setObjectName(QStringLiteral("ButtonDeleteProfile"));
    ButtonDeleteProfile->setEnabled(false);
    profileRow->addWidget(ComboBoxProfilesList, 1);
    profileRow->addWidget(ButtonSaveProfile);
    profileRow->addWidget(ButtonDeleteProfile);
    page->addLayout(profileRow);
    // activated fires only on a user's choice, so the list that FillProfileList rebuilds and
    // selects in code never loads a profile into the controls.
    qzl::guardedConnect(ComboBoxProfilesList, &QComboBox::activated, this,
                        [this] { ComboBoxProfilesListPropertiesChange(); });
    qzl::guardedConnect(ButtonSaveProfile, &QPushButton::clicked, this, [this] { ButtonSaveProfileClick(); });
    qzl::guardedConnect(ButtonDeleteProfile, &QPushButton::clicked, this,
                        [this] { ButtonDeleteProfileClick(); });
    // Opening the camera page reads the camera's current parameters (PageControlPageChanging).
    qzl::guardedConnect(PageControl1, &QTabWidget::currentChanged, this,
                        [this](int index) { PageControlPageChanging(index); });

    // Before any camera has started every control offers all its values.
    qzl::RemoteCapabilitiesType none;
    // Capabilities are zeroed so that no capability restricts the lists.
    std::memset(&none, 0, sizeof none);
    OfferedValues = capture::OfferedParamValues(false, none);
}

void TFSettings::FillCameraParamCombos()
{
    // Without a capture state, nothing is restricted and the capabilities stay zeroed.
    const bool supportedOnly = m_captureState && m_captureState->UseSupportedParamsOnly();
    qzl::RemoteCapabilitiesType caps;
    std::memset(&caps, 0, sizeof caps);
    if (m_captureState)
        caps = m_captureState->Capabilities();
    OfferedValues = capture::OfferedParamValues(supportedOnly, caps);
    for (int k = 0; k < kParamCount - 1; ++k) {
        QComboBox *combo = ParamCombos[size_t(k)];
        // Refilling is silent, so it does not mark the parameters or profile as modified.
        const QSignalBlocker quiet(combo);
        combo->setEnabled(false);
        combo->clear();
        // A combo's item positions follow OfferedValues[k] in order. DialogToParams maps a
        // position back to a value through that same list, and profiles store positions. A combo
        // with no offered value stays disabled.
        for (quint8 v : OfferedValues[size_t(k)]) {
            combo->addItem(capture::ParamCaptions(k).value(v));
            combo->setEnabled(true);
        }
        // No value is shown until ParamsToDialog or a profile selects one.
        combo->setCurrentIndex(-1);
    }
    // Beep is a choice only when at least two values are offered for it.
    CheckBoxBeep->setEnabled(OfferedValues[kParamCount - 1].size() >= 2);
    FillProfileList();
}

void TFSettings::ParamsToDialog(const qzl::RemoteParamsType &Params)
{
    for (int k = 0; k < kParamCount - 1; ++k) {
        QComboBox *combo = ParamCombos[size_t(k)];
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        // The position is looked up by caption, so a value missing from the current list yields
        // whatever CaptionPosition returns for it.
        combo->setCurrentIndex(capture::CaptionPosition(items, k, capture::ParamValue(Params, k)));
    }
    // This is not silenced: these changes set ParamsModified, which ReadParamsFromCamera clears
    // afterwards.
    EditWhiteBalanceKelvin->setText(QString::number(Params.Kelvin));
    CheckBoxBeep->setChecked(capture::ParamValue(Params, kParamCount - 1) == 1);
}

void TFSettings::DialogToParams(qzl::RemoteParamsType &Params)
{
    capture::ParamControls controls;
    for (int k = 0; k < kParamCount - 1; ++k) {
        controls.Selected[size_t(k)] = ParamCombos[size_t(k)]->currentIndex();
        controls.Enabled[size_t(k)] = ParamCombos[size_t(k)]->isEnabled();
    }
    // White balance is also passed as its caption, apparently so the conversion can tell whether
    // the Kelvin text applies.
    controls.WhiteBalanceText = ParamCombos[7]->currentText();
    controls.KelvinText = EditWhiteBalanceKelvin->text();
    controls.BeepEnabled = CheckBoxBeep->isEnabled();
    controls.BeepChecked = CheckBoxBeep->isChecked();
    Params = capture::DialogToParams(OfferedValues, controls);
}

void TFSettings::LogCameraParams(const qzl::RemoteParamsType &Params)
{
    emit logLine(QStringLiteral("Logs remote parameters"));
    for (const QString &line : capture::ParamLogLines(Params))
        emit logLine(line);
}

// This needs m_captureState and m_camera set; both are dereferenced unchecked.
void TFSettings::SendParamsToCamera()
{
    // The controls are read first: a value that cannot be sent leaves live view running.
    qzl::RemoteParamsType params;
    DialogToParams(params);
    const bool wasLive = m_captureState->ViewfinderActive();
    // Live view is stopped around SetRemoteParams and restarted afterwards. If SetRemoteParams
    // throws, the later steps are skipped and ParamsModified stays set.
    if (wasLive) {
        m_camera->StopViewfinder();
        m_captureState->SetViewfinderActive(false);
    }
    emit logLine(QStringLiteral("Sets remote parameters"));
    LogCameraParams(params);
    m_camera->SetRemoteParams(params);
    // The profile list's shown text becomes the current profile, as ApplyCameraSteps and
    // FillProfileList read it.
    CurrentProfileName = ComboBoxProfilesList->currentText();
    if (wasLive) {
        m_camera->StartViewfinder();
        m_captureState->SetViewfinderActive(true);
    }
    ParamsModified = false;
}

void TFSettings::ReadParamsFromCamera()
{
    const qzl::RemoteParamsType params = m_camera->GetRemoteParams();
    emit logLine(QStringLiteral("Sets remote parameters to dialogue"));
    LogCameraParams(params);
    ParamsToDialog(params);
    // The Kelvin edit's enabling follows the white balance just read, since ParamsToDialog changes
    // the combo.
    ComboBoxWhiteBalanceChange();
    if (m_captureState->Capabilities().DoSupportZoom)
        emit cameraZoomRead(m_camera->GetZoom());
    // ParamsToDialog's selections fired the change handler, so this reset keeps a plain read from
    // counting as an edit. ProfileModified is left set.
    ParamsModified = false;
}

void TFSettings::ComboBoxWhiteBalanceChange()
{
    // The caption must match "Kelvin" exactly.
    EditWhiteBalanceKelvin->setEnabled(ParamCombos[7]->currentText() == QLatin1String("Kelvin"));
}

void TFSettings::ComboBoxImageModePropertiesChange()
{
    ParamsModified = true;
    ProfileModified = true;
}

void TFSettings::FillProfileList()
{
    // Position 0 is always the new-profile item; saved profiles follow in dataset order.
    const QSignalBlocker quiet(ComboBoxProfilesList);
    ComboBoxProfilesList->clear();
    ComboBoxProfilesList->addItem(resStr(ws::rsNewProfileItem));
    qzl::data::DataSet *profiles = m_cameraProfiles;
    if (profiles && profiles->active()) {
        const int column = profiles->fieldIndex(QStringLiteral("PROFILE_NAME"));
        for (int row = 0; row < profiles->recordCount(); ++row)
            ComboBoxProfilesList->addItem(profiles->rowValue(row, column).toString());
    }
    // The first case-insensitive match of CurrentProfileName is selected, else the new-profile
    // item. For example, "studio" matches "Studio" at position 2. Delete is enabled only for a
    // saved profile.
    int selected = 0;
    for (int i = 0; i < ComboBoxProfilesList->count(); ++i)
        if (ComboBoxProfilesList->itemText(i).compare(CurrentProfileName, Qt::CaseInsensitive) == 0) {
            selected = i;
            break;
        }
    ComboBoxProfilesList->setCurrentIndex(selected);
    ButtonDeleteProfile->setEnabled(selected > 0);
}

void TFSettings::ComboBoxProfilesListPropertiesChange()
{
    // Position 0, the new-profile item, loads nothing.
    if (ComboBoxProfilesList->currentIndex() > 0) {
        ButtonDeleteProfile->setEnabled(true);
        ProfileToDialog(ComboBoxProfilesList->currentText());
    } else {
        ButtonDeleteProfile->setEnabled(false);
    }
}

namespace {

const char *profileColumn(int k)
{
    return capture::CameraParamRows()[size_t(k)].ProfileColumn;
}

} // namespace

void TFSettings::ProfileToDialog(const QString &Name)
{
    qzl::data::DataSet *profiles = m_cameraProfiles;
    // Nothing happens without an active dataset or a record of that name. locate makes the found
    // record current for fieldByName.
    if (!profiles || !profiles->active() || !profiles->locate(QStringLiteral("PROFILE_NAME"), {Name}))
        return;
    for (int k = 0; k < kParamCount - 1; ++k) {
        QComboBox *combo = ParamCombos[size_t(k)];
        // Profiles store combo positions, not parameter values, so they depend on the lists being
        // filled as they were at save time.
        const int position = profiles->fieldByName(QLatin1String(profileColumn(k))).asInteger();
        // A stored position beyond the current list selects nothing.
        combo->setCurrentIndex(position >= 0 && position < combo->count() ? position : -1);
    }
    // The Kelvin edit is not part of a profile and is left as it is.
    CheckBoxBeep->setChecked(profiles->fieldByName(QStringLiteral("BEEP")).asInteger() != 0);
    // Only the profile flag is reset here. The selections above set ParamsModified, so Apply still
    // sends the loaded values.
    ProfileModified = false;
}

void TFSettings::DialogToProfile(const QString &Name)
{
    // m_cameraProfiles must be set. An existing name is overwritten; a new one is appended.
    qzl::data::DataSet &profiles = *m_cameraProfiles;
    if (profiles.locate(QStringLiteral("PROFILE_NAME"), {Name}))
        profiles.edit();
    else
        profiles.append();
    profiles.setField(QStringLiteral("PROFILE_NAME"), Name);
    // The beep parameter is skipped here and stored separately under BEEP.
    for (int k : capture::ParamLogOrder()) {
        if (k == kParamCount - 1)
            continue;
        profiles.setField(QLatin1String(profileColumn(k)), ParamCombos[size_t(k)]->currentIndex());
    }
    profiles.setField(QStringLiteral("BEEP"), CheckBoxBeep->isChecked() ? 1 : 0);
    try {
        profiles.post();
    } catch (...) {
        profiles.cancel();
        throw;
    }
    ProfileModified = false;
}

void TFSettings::ButtonSaveProfileClick()
{
    // A saved profile selected is overwritten without asking for a name.
    if (ComboBoxProfilesList->currentIndex() > 0) {
        DialogToProfile(ComboBoxProfilesList->currentText());
        return;
    }
    std::optional<QString> name;
    if (AskNewProfileName) {
        name = AskNewProfileName();
    } else {
        QInputDialog ask(this);
        ask.setObjectName(QStringLiteral("NewProfileDialog"));
        ask.setInputMode(QInputDialog::TextInput);
        ask.setWindowTitle(resStr(ws::rsNewProfileCaption));
        ask.setLabelText(resStr(ws::rsNewProfilePrompt));
        // No longer than the catalogue keeps a profile's name.
        if (auto *edit = ask.findChild<QLineEdit *>())
            edit->setMaxLength(kProfileNameLength);
        if (ask.exec() == QDialog::Accepted)
            name = ask.textValue();
    }
    // Cancel or an empty name saves nothing. A name that already exists is overwritten by
    // DialogToProfile.
    if (!name || name->isEmpty())
        return;
    DialogToProfile(*name);
    // CurrentProfileName is swapped only while the list is rebuilt, so the new profile is selected
    // while the camera's current profile stays unchanged.
    const QString keep = CurrentProfileName;
    CurrentProfileName = *name;
    FillProfileList();
    CurrentProfileName = keep;
}

void TFSettings::ButtonDeleteProfileClick()
{
    const QString name = ComboBoxProfilesList->currentText();
    ws::MessageRequest box;
    box.Icon = QMessageBox::Question;
    box.Buttons = QMessageBox::Yes | QMessageBox::No;
    // No is the default, so Enter does not delete.
    box.Default = QMessageBox::No;
    box.Text = qzl::formatS(resStr(ws::rsDeleteProfile), {name});
    if (ws::MessageDlg(box) != QMessageBox::Yes)
        return;
    qzl::data::DataSet &profiles = *m_cameraProfiles;
    if (profiles.locate(QStringLiteral("PROFILE_NAME"), {name}))
        profiles.deleteRow();
    // After a deletion, the list falls back to CurrentProfileName or the new-profile item.
    FillProfileList();
}

void TFSettings::PageControlPageChanging(int index)
{
    // The camera is read only when the camera page becomes current and a remote connection is
    // open.
    if (PageControl1->widget(index) != TabSheetCamera || !m_captureState || !m_captureState->RemoteOpen())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        ReadParamsFromCamera();
    } catch (...) {
        // The wait cursor is restored before any error from the camera is passed on.
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
}

void TFSettings::ApplyCameraProfile(const QString &Name)
{
    // The name is set first so that FillProfileList, called from FillCameraParamCombos, selects
    // it. The combos are refilled before the profile's stored positions are applied, and the
    // result is sent.
    CurrentProfileName = Name;
    FillCameraParamCombos();
    ProfileToDialog(Name);
    SendParamsToCamera();
}

void TFSettings::ApplyCameraSteps()
{
    // Nothing is done before the camera page is built.
    if (!ComboBoxProfilesList)
        return;
    const bool savedSelected = ComboBoxProfilesList->currentIndex() > 0;
    if (savedSelected)
        CurrentProfileName = ComboBoxProfilesList->currentText();
    // Parameters are sent only when edited and the camera is open. The saved profile is offered
    // for update only when it was edited too, with No as default. Either answer still sends.
    if (ParamsModified && m_captureState && m_captureState->RemoteOpen()) {
        if (savedSelected && ProfileModified) {
            ws::MessageRequest box;
            box.Icon = QMessageBox::Question;
            box.Buttons = QMessageBox::Yes | QMessageBox::No;
            box.Default = QMessageBox::No;
            box.Text = qzl::formatS(resStr(ws::rsUpdateCameraProfile), {CurrentProfileName});
            if (ws::MessageDlg(box) == QMessageBox::Yes)
                DialogToProfile(CurrentProfileName);
        }
        SendParamsToCamera();
    }
}

// ---- what the camera page shows of the connected camera ------------------------------------------------

void TFSettings::UseCapture(CaptureState *state, qzl::TCamRemote *camera, qzl::data::DataSet *profiles)
{
    // The three are stored as given. The sending, reading and profile-saving methods dereference
    // them unchecked.
    m_captureState = state;
    m_camera = camera;
    m_cameraProfiles = profiles;
}

void TFSettings::ShowOwnerName(const QString &name)
{
    EditOwnerName->setText(name);
}

void TFSettings::ShowBatterySource(const QString &text)
{
    LabelBatterySource->setText(text);
}

void TFSettings::ShowBatteryLevel(int position)
{
    ProgressBarBattery->setValue(position);
}

void TFSettings::ShowBodyId(quint32 bodyId)
{
    LabelBodyIDValue->setText(QString::number(bodyId));
}

void TFSettings::LockConnectionChoices(bool locked)
{
    // A locked connection disables the transfer mode and both parameter check boxes; unlocking
    // enables them again.
    ComboBoxTransferMode->setEnabled(!locked);
    CheckBoxOnlySupportedParam->setEnabled(!locked);
    CheckBoxProbeRemoteParameters->setEnabled(!locked);
}

void TFSettings::HideReleaseParamsPage()
{
    // Every tab with that object name is hidden, and the tabs stay in place.
    for (int i = 0; i < PageControl1->count(); ++i)
        if (PageControl1->widget(i)->objectName() == QLatin1String("TabSheetRelParams"))
            PageControl1->setTabVisible(i, false);
}
