/*
 * Serves as both the modal Settings dialog and the program's loader and saver of qzl.ini. While
 * the program runs, the dialog's controls hold the live choices, and Values() snapshots them. Load
 * fills the controls from the ini file, restores window placements, the bar layout and recent
 * files, and reports them through signals. Save writes the controls, placements, bar layout and
 * recent files back. Apply saves and then reloads. Cancel and reject reload with
 * m_keepSessionState set, so only the dialog's own choices and the language revert. Load and Save
 * also keep the AutoPlay registration in step with the checkbox.
 */
#include "workstation/widgets/USettings.h"
#include "workstation/widgets/UToolbar.h"

#include "base/AtomicFile.h"
#include "base/DebugLog.h"
#include "base/Folders.h"
#include "base/Guard.h"
#include "foundation/IniFile.h"
#include "base/LcUnit.h"
#include "base/ResStr.h"
#include "foundation/widgets/MLanguage.h"
#include "platform/autoplay/AutoplayLoader.h"
#include "workstation/widgets/Dialogs.h"
#include "workstation/ApplicationInfo.h"
#include "workstation/DebugLogFile.h"
#include "workstation/WorkstationStrings.h"
#include "workstation/widgets/DesktopPlacement.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScopeGuard>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include <stdexcept>

using qzl::IniFile;

namespace {

// Names of the ini sections and of the flag that marks the language file's one-time use as done.
const QString kMain = QStringLiteral("Main");
const QString kCamera = QStringLiteral("Camera");
const QString kFirstStartDone = QStringLiteral("FirstStartDone");

// Wraps every ini write: the first failed write throws with the file name and the ini's error
// text, so Save stops there and later keys are not written.
void check(bool ok, const IniFile &ini)
{
    if (!ok) {
        const QString reason = ini.errorString();
        throw std::runtime_error((QStringLiteral("Cannot write %1").arg(ini.fileName()) +
                                  (reason.isEmpty() ? QString() : QStringLiteral(". ") + reason))
                                     .toStdString());
    }
}

// Only the first line is read. A missing or unreadable file gives an empty string, and trailing CR
// and LF are stripped, so "x\r\n" gives "x".
QString firstLine(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QByteArray line = f.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

// Gives each listed LCID a locale whose native language name labels the language list; any other
// value falls back to en_US.
QString localeNameOf(int lcid)
{
    switch (lcid) {
    case 1040:
        return QStringLiteral("it_IT");
    case 1033:
        return QStringLiteral("en_US");
    case 3082:
        return QStringLiteral("es_ES");
    case 1031:
        return QStringLiteral("de_DE");
    case 1032:
        return QStringLiteral("el_GR");
    }
    return QStringLiteral("en_US");
}

// Shows a wait cursor for the scope it lives in; the destructor restores the cursor even if
// translating throws.
struct OverrideCursor
{
    OverrideCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~OverrideCursor() { QGuiApplication::restoreOverrideCursor(); }
};

} // namespace

// An empty or missing file returns false without calling LoadLanguage, so callers translate only
// when this returns true.
bool LoadLanguageFile(const QString &FileName, int LCID)
{
    if (FileName.isEmpty() || !QFileInfo::exists(FileName))
        return false;
    qzl::LoadLanguage(FileName, LCID);
    return true;
}

// Priority order: a stored LanguageLCID wins. Next comes lang.id, but only before the first start
// is marked done; then the desktop's language, and 1033 if that is unknown. Unlike Load, this
// function never removes lang.id.
int StartupLanguageLcid(const QString &iniFileName, const QString &langIdFileName)
{
    const IniFile ini(iniFileName);
    // Without "lang.id" and without a language of its own, the program speaks the desktop's language.
    int lcid = DesktopLanguagePosition() >= 0 ? LanguageLcidAt(DesktopLanguagePosition()) : 1033;
    if (!ini.readBool(kMain, kFirstStartDone, false) && QFileInfo::exists(langIdFileName))
        lcid = LangIdLcid(firstLine(langIdFileName));
    return ini.readInteger(kMain, QStringLiteral("LanguageLCID"), lcid);
}

TFSettings::TFSettings(SettingsDialogParts parts) : QDialog(parts.Window), m_parts(std::move(parts))
{
    qzl::lcDeclareClass(this, QStringLiteral("TFSettings"));
    setObjectName(QStringLiteral("FSettings"));
    setWindowTitle(QStringLiteral("Settings"));
    setModal(true);

    // Settings, the bar layout and recent files live in the data folder; lang.id, the language
    // file and AutoPlay's program live with the program.
    IniFileName = qzl::dataPath(QStringLiteral("qzl.ini"));
    LangIdFileName = qzl::programPath(QStringLiteral("lang.id"));
    MenuFileName = qzl::dataPath(QStringLiteral("Menu.ini"));
    RecentFilesFileName = qzl::dataPath(QStringLiteral("RecentFiles.mru"));
    AutoplayLibraryFolder = qzl::programDir();
    AutoplayProgramFile = qzl::programFile();

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabSheetMain = new QWidget;
    TabSheetMain->setObjectName(QStringLiteral("TabSheetMain"));
    TabSheetCamera = new QWidget;
    TabSheetCamera->setObjectName(QStringLiteral("TabSheetCamera"));
    PageControl1->addTab(TabSheetMain, QStringLiteral("Main"));
    PageControl1->addTab(TabSheetCamera, QStringLiteral("Camera"));

    // Page "Main".
    FrameLanguage = new qzl::TFrameLanguage(TabSheetMain);
    FrameLanguage->setObjectName(QStringLiteral("FrameLanguage"));
    CheckBoxDebug = new QCheckBox(QStringLiteral("Enable debug mode"), TabSheetMain);
    CheckBoxDebug->setObjectName(QStringLiteral("CheckBoxDebug"));
    EditPCDirectory = new QLineEdit(TabSheetMain);
    EditPCDirectory->setObjectName(QStringLiteral("EditPCDirectory"));
    // Hidden: it only carries WorkingDir between Load, Save and Values().
    EditPCDirectory->hide();
    cxCheckBoxAutoResample =
        new QCheckBox(QStringLiteral("Auto resample high resolution images upon saving"), TabSheetMain);
    cxCheckBoxAutoResample->setObjectName(QStringLiteral("cxCheckBoxAutoResample"));
    cxComboBoxResampleUponSavingDPI = new QComboBox(TabSheetMain);
    cxComboBoxResampleUponSavingDPI->setObjectName(QStringLiteral("cxComboBoxResampleUponSavingDPI"));
    cxComboBoxResampleUponSavingDPI->setEditable(true);
    cxComboBoxResampleUponSavingDPI->addItems({QStringLiteral("600"), QStringLiteral("300"),
                                               QStringLiteral("200"), QStringLiteral("180"),
                                               QStringLiteral("150")});
    // Only digits can be typed (an empty text passes too); the text is stored as it is under
    // AutoResampleDPI.
    cxComboBoxResampleUponSavingDPI->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]*")), cxComboBoxResampleUponSavingDPI));
    cxComboBoxColorSpace = new QComboBox(TabSheetMain);
    cxComboBoxColorSpace->setObjectName(QStringLiteral("cxComboBoxColorSpace"));
    cxComboBoxColorSpace->addItems({QStringLiteral("RGB"), QStringLiteral("Gray Level"),
                                    QStringLiteral("YCbCr"), QStringLiteral("CMYK"),
                                    QStringLiteral("YCbCrK")});
    cxCheckBoxAutoUpdate = new QCheckBox(QStringLiteral("Auto Update"), TabSheetMain);
    cxCheckBoxAutoUpdate->setObjectName(QStringLiteral("cxCheckBoxAutoUpdate"));
    cxCheckBoxAutoplayOnCameraConnect =
        new QCheckBox(QStringLiteral("Autoplay on Camera Connection"), TabSheetMain);
    cxCheckBoxAutoplayOnCameraConnect->setObjectName(QStringLiteral("cxCheckBoxAutoplayOnCameraConnect"));
    LabelVersion = new QLabel(TabSheetMain);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    auto *colourLabel = new QLabel(QStringLiteral("Default color space"), TabSheetMain);
    colourLabel->setObjectName(QStringLiteral("LabelColorSpace"));
    auto *dpiLabel = new QLabel(QStringLiteral("DPI"), TabSheetMain);
    dpiLabel->setObjectName(QStringLiteral("LabelResampleDPI"));

    auto *main = new QVBoxLayout(TabSheetMain);
    main->addWidget(FrameLanguage);
    main->addWidget(CheckBoxDebug);
    main->addWidget(cxCheckBoxAutoUpdate);
    main->addWidget(cxCheckBoxAutoplayOnCameraConnect);
    main->addWidget(cxCheckBoxAutoResample);
    auto *dpiRow = new QHBoxLayout;
    dpiRow->addWidget(dpiLabel);
    dpiRow->addWidget(cxComboBoxResampleUponSavingDPI);
    dpiRow->addStretch();
    main->addLayout(dpiRow);
    auto *colourRow = new QHBoxLayout;
    colourRow->addWidget(colourLabel);
    colourRow->addWidget(cxComboBoxColorSpace);
    colourRow->addStretch();
    main->addLayout(colourRow);
    main->addWidget(EditPCDirectory);
    main->addStretch();
    main->addWidget(LabelVersion);

    // Page "Camera".
    ComboBoxTransferMode = new QComboBox(TabSheetCamera);
    ComboBoxTransferMode->setObjectName(QStringLiteral("ComboBoxTransferMode"));
    // Three entries, matching the 0..2 range Load accepts for TransferMode.
    ComboBoxTransferMode->addItems({QStringLiteral("Only to PC"), QStringLiteral("Both to PC and camera"),
                                    QStringLiteral("Only camera")});
    CheckBoxOnlySupportedParam =
        new QCheckBox(QStringLiteral("Use only supported parameters"), TabSheetCamera);
    CheckBoxOnlySupportedParam->setObjectName(QStringLiteral("CheckBoxOnlySupportedParam"));
    CheckBoxProbeRemoteParameters = new QCheckBox(QStringLiteral("Probe remote parameters"), TabSheetCamera);
    CheckBoxProbeRemoteParameters->setObjectName(QStringLiteral("CheckBoxProbeRemoteParameters"));
    auto *transferLabel = new QLabel(QStringLiteral("Transfer mode:"), TabSheetCamera);
    transferLabel->setObjectName(QStringLiteral("LabelTransferMode"));
    auto *camera = new QVBoxLayout(TabSheetCamera);
    auto *transferRow = new QHBoxLayout;
    transferRow->addWidget(transferLabel);
    transferRow->addWidget(ComboBoxTransferMode);
    transferRow->addStretch();
    camera->addLayout(transferRow);
    camera->addWidget(CheckBoxOnlySupportedParam);
    camera->addWidget(CheckBoxProbeRemoteParameters);
    CreateCameraParamControls(camera);
    camera->addStretch();

    cxButton1 = new QPushButton(QStringLiteral("&OK"), this);
    cxButton1->setObjectName(QStringLiteral("cxButton1"));
    cxButton1->setDefault(true);
    cxButtonApply = new QPushButton(QStringLiteral("&Apply"), this);
    cxButtonApply->setObjectName(QStringLiteral("cxButtonApply"));
    cxButton3 = new QPushButton(QStringLiteral("Cancel"), this);
    cxButton3->setObjectName(QStringLiteral("cxButton3"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cxButton1);
    buttons->addWidget(cxButtonApply);
    buttons->addWidget(cxButton3);
    auto *all = new QVBoxLayout(this);
    all->addWidget(PageControl1);
    all->addLayout(buttons);

    // The dialog handles the language change itself: the frame's own handler goes before the list
    // is filled, so that filling it never switches the language.
    QObject::disconnect(FrameLanguage->ComboBoxLanguage, nullptr, FrameLanguage, nullptr);

    // FormCreate: the five languages, each with its LCID.
    for (int lcid : kLanguageLcids)
        FrameLanguage->ComboBoxLanguage->addItem(QLocale(localeNameOf(lcid)).nativeLanguageName(), lcid);
    FrameLanguage->ComboBoxLanguage->setMaxVisibleItems(5);
    // Nothing is selected until Load picks a position.
    FrameLanguage->ComboBoxLanguage->setCurrentIndex(-1);
    ParamsModified = false;
    ProfileModified = false;

    // activated fires only on user choices, so SetLanguagePosition calls never load a language.
    qzl::guardedConnect(FrameLanguage->ComboBoxLanguage, &QComboBox::activated, this,
                        [this] { FrameLanguageComboBoxLanguagePropertiesChange(); });
    qzl::guardedConnect(CheckBoxDebug, &QCheckBox::toggled, this,
                        [this](bool on) { CheckBoxDebugClick(on); });
    qzl::guardedConnect(cxCheckBoxAutoResample, &QCheckBox::toggled, this,
                        [this] { cxCheckBoxAutoResamplePropertiesChange(); });
    qzl::guardedConnect(cxButtonApply, &QPushButton::clicked, this, [this] { cxButtonApplyClick(); });
    qzl::guardedConnect(cxButton1, &QPushButton::clicked, this, [this] { cxButton1Click(); });
    qzl::guardedConnect(cxButton3, &QPushButton::clicked, this, [this] { cxButton3Click(); });
    // Sets the DPI combo's starting enabled state, since the toggled signal fires only on later
    // changes.
    cxCheckBoxAutoResamplePropertiesChange();
}

int TFSettings::SelectedLanguagePosition() const
{
    return FrameLanguage->ComboBoxLanguage->currentIndex();
}

void TFSettings::SetLanguagePosition(int position)
{
    // A position outside 0..4 clears the selection; Load then falls back to position 1.
    FrameLanguage->ComboBoxLanguage->setCurrentIndex(position >= 0 && position < 5 ? position : -1);
}

void TFSettings::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Every time the dialog is shown it opens on the Main page.
    FormShow();
}

void TFSettings::FormShow()
{
    PageControl1->setCurrentWidget(TabSheetMain);
}

void TFSettings::cxCheckBoxAutoResamplePropertiesChange()
{
    cxComboBoxResampleUponSavingDPI->setEnabled(cxCheckBoxAutoResample->isChecked());
}

void TFSettings::TranslateEverything()
{
    OverrideCursor busy;
    qzl::TranslateComponent(this);
    // The dialog is translated first, then the forms it owns; languageApplied lets the rest of the
    // program follow.
    qzl::TranslateOwnedForms(this); // the language frame
    emit languageApplied();
}

void TFSettings::FrameLanguageComboBoxLanguagePropertiesChange()
{
    // LanguageFileName is empty until Load has run, and in that case nothing is loaded and nothing
    // is translated.
    const int lcid = FrameLanguage->ComboBoxLanguage->currentData().toInt();
    if (LoadLanguageFile(LanguageFileName, lcid))
        TranslateEverything();
}

void TFSettings::CheckBoxDebugClick(bool checked)
{
    // toggled also fires when Load ticks the box, so nothing happens while the main window is
    // hidden (at startup) or when there is no debug log to drive.
    if (!m_parts.Window || !m_parts.Window->isVisible() || !m_parts.DebugLog)
        return;
    const QString logName = debugLogFileName();
    ws::MessageRequest box;
    box.Icon = QMessageBox::Information;
    box.ButtonText = qzl::resStr(ws::rsYes);
    if (checked) {
        box.Text = qzl::formatS(qzl::resStr(ws::rsDebugEnabled), {logName});
        ws::MessageDlg(box);
        // The message comes first; the log is created or closed only after the user dismisses it.
        // Unticking the box also deletes the log file.
        m_parts.DebugLog->create(logName);
    } else {
        box.Text = qzl::formatS(qzl::resStr(ws::rsDebugDisabled), {logName});
        ws::MessageDlg(box);
        m_parts.DebugLog->close();
        QFile::remove(logName);
    }
}

void TFSettings::cxButtonApplyClick()
{
    // Save runs before the reload. If it throws, neither the reload nor applied() happens.
    ApplyCameraSteps();
    LoadSaveSettings(false, false);
    LoadSaveSettings(true, false);
    emit applied();
}

void TFSettings::cxButton1Click()
{
    // If Apply throws, done() is never reached and the dialog stays open.
    cxButtonApplyClick();
    done(QDialog::Accepted);
}

void TFSettings::cxButton3Click()
{
    // The reload applies the language too, so a language tried in the list while the dialog was
    // open reverts.
    LoadStoredChoices();
    done(QDialog::Rejected);
}

void TFSettings::LoadStoredChoices()
{
    // The dialog's own choices and the language go back to the stored ones; what the session keeps
    // elsewhere (recent files, bar values and layout, window places, the picture folder) stays.
    m_keepSessionState = true;
    // The scope guard clears the flag even when Load throws.
    const auto restore = qScopeGuard([this] { m_keepSessionState = false; });
    LoadSaveSettings(true, true);
}

void TFSettings::reject()
{
    try {
        LoadStoredChoices();
    } catch (...) {
        qzl::handleCurrentException();
        return;
    }
    QDialog::reject();
}

const SettingsCore &TFSettings::Values() const
{
    // The controls hold the choices while the dialog is open (Apply, OK and Cancel store or restore
    // them), so that the program follows them as the user makes them.
    m_values.Language = SelectedLanguagePosition();
    // m_values is refilled from the controls on each call; the reference stays valid until the
    // next call.
    m_values.DebugMode = CheckBoxDebug->isChecked();
    m_values.WorkingDir = EditPCDirectory->text();
    m_values.AutoResample = cxCheckBoxAutoResample->isChecked();
    m_values.AutoResampleDPI = cxComboBoxResampleUponSavingDPI->currentText();
    m_values.DefaultColorSpace = cxComboBoxColorSpace->currentIndex();
    m_values.AutoUpdate = cxCheckBoxAutoUpdate->isChecked();
    m_values.AutoplayOnCameraConnect = cxCheckBoxAutoplayOnCameraConnect->isChecked();
    m_values.TransferMode = ComboBoxTransferMode->currentIndex();
    m_values.UseSupportedParamsOnly = CheckBoxOnlySupportedParam->isChecked();
    m_values.ProbeParams = CheckBoxProbeRemoteParameters->isChecked();
    m_values.CameraProfile = CurrentProfileName;
    m_values.Image = ImageValues;
    return m_values;
}

void TFSettings::SetAutoUpdate(bool on)
{
    cxCheckBoxAutoUpdate->setChecked(on);
}

void TFSettings::ShowVersion(const QString &text)
{
    LabelVersion->setText(text);
}

QString TFSettings::OwnerNameText() const
{
    return EditOwnerName->text();
}

void TFSettings::LoadSaveSettings(bool Load, bool ApplyLanguage)
{
    if (Load)
        this->Load(ApplyLanguage);
    else
        Save();
}

void TFSettings::ReadWindowPlacement(QWidget *form, const QString &section, const WindowPlacementDefaults &d,
                                     const IniFile &ini)
{
    // When the session state is kept, placements are left alone, both for open windows and for the
    // stored Placements map.
    if (m_keepSessionState)
        return;
    const WindowPlacement p = ReadPlacement(ini, section, d);
    if (!form) {
        // For a window that does not exist, the placement is kept so that Save can write it back
        // unchanged.
        Placements[section] = p;
        return;
    }
    if (p.State == QLatin1String("Maximized")) {
        // A window maximised already stays as it is: resizing or moving it makes a window manager
        // shift it or give up the maximised size.
        if (form->isVisible() && (form->windowState() & Qt::WindowMaximized) &&
            !(form->windowState() & Qt::WindowMinimized))
            return;
        // The size it has where no window manager maximizes it, and when it is restored.
        const int width = p.Width > 0 ? p.Width : d.Width, height = p.Height > 0 ? p.Height : d.Height;
        if (width > 0 && height > 0)
            form->resize(width, height);
        // The window is moved to the top of the screen with its left edge kept, and then
        // maximised.
        form->move(form->x(), 0);
        form->setWindowState((form->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    } else if (p.State == QLatin1String("Normal")) {
        form->setWindowState(form->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
        form->resize(p.Width, p.Height);
        form->move(p.Left, p.Top);
    }
}

void TFSettings::WriteWindowPlacement(QWidget *form, const QString &section, IniFile &ini)
{
    if (!form) {
        const WindowPlacement p = Placements.value(section);
        // A stored entry whose State is neither "Maximized" nor "Normal" (e.g. a section never
        // read) writes nothing.
        if (p.State == QLatin1String("Maximized"))
            WritePlacement(ini, section, p, true, false);
        else if (p.State == QLatin1String("Normal"))
            WritePlacement(ini, section, p, false, false);
        return;
    }
    WindowPlacement p;
    const bool maximized = form->windowState() & Qt::WindowMaximized;
    const bool minimized = form->windowState() & Qt::WindowMinimized;
    // A visible window that is maximised or minimised saves its restored geometry, so that a later
    // Normal open gets that size rather than the whole screen.
    const QRect normal = form->isVisible() && (maximized || minimized) ? form->normalGeometry() : QRect();
    if (normal.isValid()) {
        p.Left = normal.x();
        p.Top = normal.y();
        p.Width = normal.width();
        p.Height = normal.height();
    } else {
        p.Left = form->x();
        p.Top = form->y();
        p.Width = form->width();
        p.Height = form->height();
    }
    // A window that is both maximised and minimised is written as minimised only.
    WritePlacement(ini, section, p, maximized && !minimized, minimized);
}

void TFSettings::Load(bool applyLanguage)
{
    IniFile ini(IniFileName);

    // Language: "lang.id" decides on a first start.
    FirstStart = false;
    // A first start takes its language from lang.id. Afterwards either the file is gone or
    // FirstStartDone is written, so the next Load takes the other branch.
    if (!ini.readBool(kMain, kFirstStartDone, false) && QFileInfo::exists(LangIdFileName)) {
        const QString line = firstLine(LangIdFileName);
        if (!QFile::remove(LangIdFileName)) {
            // A program folder we may not change: remember that the first start is done.
            check(ini.writeBool(kMain, kFirstStartDone, true), ini);
        }
        // A line that names no language leaves the selection as it is, and the fallback below
        // applies.
        const int position = LangIdPosition(line);
        if (position >= 0)
            SetLanguagePosition(position);
        FirstStart = true;
    } else {
        // The sentinel tells a missing key (use the desktop's language) apart from a stored -1
        // (which clears the selection and then falls back to position 1).
        constexpr int kNone = -1000;
        const int position = ini.readInteger(kMain, QStringLiteral("Language"), kNone);
        SetLanguagePosition(position == kNone ? DesktopLanguagePosition() : position);
    }
    if (SelectedLanguagePosition() < 0)
        SetLanguagePosition(1);

    LanguageFileName = qzl::programPath(QStringLiteral("qzl.lcf"));
    // Only startup and Cancel ask for the language to be applied; Apply's reload does not, so a
    // language just saved is not loaded a second time.
    if (applyLanguage && QFileInfo::exists(LanguageFileName) &&
        LoadLanguageFile(LanguageFileName, LanguageLcidAt(SelectedLanguagePosition())))
        TranslateEverything();

    SettingsCore s;
    ReadMainKeys(ini, s, QDir::currentPath());
    CheckBoxDebug->setChecked(s.DebugMode);
    EditPCDirectory->setText(s.WorkingDir);
    cxCheckBoxAutoResample->setChecked(s.AutoResample);
    cxComboBoxResampleUponSavingDPI->setEditText(s.AutoResampleDPI);
    // A stored index outside the five colour spaces leaves no selection.
    cxComboBoxColorSpace->setCurrentIndex(
        s.DefaultColorSpace >= 0 && s.DefaultColorSpace < 5 ? s.DefaultColorSpace : -1);
    cxCheckBoxAutoUpdate->setChecked(s.AutoUpdate);
    // The picture folder is reported only on a full load; Cancel keeps the session's folder.
    if (!m_keepSessionState)
        emit pictureFolderLoaded(s.WorkingDir);

    // Placements; the later windows' defaults follow the main window's top as just restored.
    QSize screen(1024, 768);
    if (QScreen *sc = QGuiApplication::primaryScreen())
        screen = sc->geometry().size();
    // The main window's normal size leaves its bars whole (no overflow menus) where the screen allows.
    const int mainW = std::max(795, std::min(kMainWindowWidth, screen.width() - 40));
    const int mainH = std::max(517, std::min(kMainWindowHeight, screen.height() - 60));
    const SettingsDialogParts::ToolWindows tools =
        m_parts.CurrentToolWindows ? m_parts.CurrentToolWindows() : SettingsDialogParts::ToolWindows();
    ReadWindowPlacement(m_parts.Window, QStringLiteral("MainWindow"),
                        {QStringLiteral("Maximized"), mainW, mainH, (screen.height() - mainH) / 2,
                         (screen.width() - mainW) / 2, false},
                        ini);
    // Read after the main window's placement is restored, so the defaults below follow where it
    // actually stands.
    const int mainTop = m_parts.Window ? m_parts.Window->y() : 0;
    const int mainWidth = m_parts.Window ? m_parts.Window->width() : 795;
    // The panel's controls need more room than its nominal width: its first place is measured on the
    // width it opens with, so that it lies wholly on the main window's right side.
    QWidget *panel = tools.PreviewPanel;
    const int panelWidth =
        panel ? std::max(kMainFloatWidth, panel->minimumSizeHint().width()) : kMainFloatWidth;
    ReadWindowPlacement(panel, QStringLiteral("MainFloat"),
                        {QStringLiteral("Normal"), kMainFloatWidth, kMainFloatHeight, mainTop + 120,
                         std::max(0, mainWidth - panelWidth), true},
                        ini);
    QWidget *palette = tools.Palette;
    ReadWindowPlacement(palette, QStringLiteral("Toolbar"),
                        {QStringLiteral("Normal"), kToolbarWidth, kToolbarHeight, mainTop + 120, 0, true}, ini);
    // The masks window goes under the palette, not over its last tools; where the screen leaves no
    // room below, beside it.
    QPoint masksAt(0, mainTop + 400);
    const QSize masksSize(347, 215);
    if (palette) {
        const QRect area = palette->screen() ? palette->screen()->availableGeometry() : QRect(QPoint(), screen);
        // Positions are the frames' (as move() takes them), sizes the client areas'; a frame not known
        // yet may still grow by a border, hence the gap.
        const QMargins frame = ws::expectedFrameMargins(palette);
        constexpr int gap = 4;
        // Example: a palette at y=150 with height 300 and frame margins of 30 and 8 gives
        // 150+300+38+4 = 492, so the masks window goes no higher than 492.
        const int paletteBottom = palette->y() + palette->height() + frame.top() + frame.bottom() + gap;
        masksAt.setY(std::max(masksAt.y(), paletteBottom));
        // QRect::bottom() is inclusive, so bottom()+1 is the first row below the available area.
        if (masksAt.y() + masksSize.height() + frame.top() + frame.bottom() > area.bottom() + 1)
            masksAt = QPoint(palette->x() + palette->width() + frame.left() + frame.right() + gap, palette->y());
    }
    ReadWindowPlacement(tools.Masks, QStringLiteral("Masks"),
                        {QStringLiteral("Normal"), masksSize.width(), masksSize.height(), masksAt.y(),
                         masksAt.x(), false},
                        ini);
    // The calibration window opens centred on the screen, below the main window's menu bar, wide
    // enough for all its columns.
    QWidget *calibration = tools.Calibration;
    const QSize calibrationSize =
        calibration ? calibration->sizeHint().expandedTo(QSize(400, 203)) : QSize(400, 203);
    ReadWindowPlacement(calibration, QStringLiteral("CameraParams"),
                        {QStringLiteral("Normal"), calibrationSize.width(), calibrationSize.height(),
                         std::max((screen.height() - calibrationSize.height()) / 2, mainTop + 120),
                         std::max(0, (screen.width() - calibrationSize.width()) / 2), false},
                        ini);

    s.TransferMode = ComboBoxTransferMode->currentIndex();
    ReadCameraKeys(ini, s, qzl::resStr(ws::rsDefaultProfile));
    // A stored mode outside 0..2 leaves no selection.
    ComboBoxTransferMode->setCurrentIndex(s.TransferMode >= 0 && s.TransferMode < 3 ? s.TransferMode : -1);
    CheckBoxOnlySupportedParam->setChecked(s.UseSupportedParamsOnly);
    CheckBoxProbeRemoteParameters->setChecked(s.ProbeParams);
    if (!m_keepSessionState) {
        // Image tool values are read and reported only on a full load; Cancel keeps the session's
        // values.
        ReadImageKeys(ini, ImageValues);
        emit imageToolValuesLoaded(ImageValues);
    }
    // The profile combos select this name when their unit lands.
    CurrentProfileName = s.CameraProfile;

    cxCheckBoxAutoplayOnCameraConnect->setChecked(
        ini.readBool(kMain, QStringLiteral("AutoplayOnCameraConnect"), true));
    // On a first start, registration is attempted whatever the box says; RefreshAutoplay then
    // reconciles it.
    if (FirstStart)
        RegisterAutoplay();
    RefreshAutoplay();

    // The bar layout and recent files belong to the session and are left alone on Cancel.
    if (m_keepSessionState)
        return;
    // The bar layout is restored only with a main window, when no bar reset was asked for, and
    // when Menu.ini exists. A failure is reported and Load goes on.
    if (m_parts.Window && !(m_parts.BarLayoutReset && m_parts.BarLayoutReset()) &&
        QFileInfo::exists(MenuFileName)) {
        try {
            QFile f(MenuFileName);
            if (!f.open(QIODevice::ReadOnly))
                throw std::runtime_error(ws::CannotOpenFileText(MenuFileName, f.errorString()).toStdString());
            // Decodes what Save wrote: base64 text, with the trailing newline trimmed.
            if (!m_parts.Window->restoreState(QByteArray::fromBase64(f.readAll().trimmed())))
                throw std::runtime_error(qzl::resStr(ws::rsBarLayoutUnreadable).toStdString());
        } catch (...) {
            qzl::handleCurrentException();
        }
    }
    // Starts from the session's list; a readable file replaces it. A read error keeps the
    // session's list, and the list is still reported.
    QStringList recentFiles = m_parts.CurrentRecentFiles ? m_parts.CurrentRecentFiles() : QStringList();
    if (QFileInfo::exists(RecentFilesFileName)) {
        try {
            recentFiles = ReadRecentFiles(RecentFilesFileName);
        } catch (...) {
            qzl::handleCurrentException();
        }
    }
    emit recentFilesLoaded(recentFiles);
}

void TFSettings::Save()
{
    IniFile ini(IniFileName);
    const int position = SelectedLanguagePosition();
    check(ini.writeInteger(kMain, QStringLiteral("Language"), position), ini);
    // Both the position and its LCID are stored; StartupLanguageLcid reads only the LCID.
    check(ini.writeInteger(kMain, QStringLiteral("LanguageLCID"), LanguageLcidAt(position)), ini);
    check(ini.writeBool(kMain, QStringLiteral("DebugMode"), CheckBoxDebug->isChecked()), ini);
    check(ini.writeBool(kMain, QStringLiteral("AutoUpdate"), cxCheckBoxAutoUpdate->isChecked()), ini);
    // The session's current picture folder goes into the hidden editor first, so WorkingDir
    // records it.
    if (m_parts.CurrentPictureFolder)
        EditPCDirectory->setText(m_parts.CurrentPictureFolder());
    check(ini.writeBool(kMain, QStringLiteral("AutoResample"), cxCheckBoxAutoResample->isChecked()), ini);
    check(ini.writeString(kMain, QStringLiteral("AutoResampleDPI"),
                          cxComboBoxResampleUponSavingDPI->currentText()),
          ini);
    check(ini.writeInteger(kMain, QStringLiteral("DefaultColorSpace"), cxComboBoxColorSpace->currentIndex()),
          ini);
    check(ini.writeString(kMain, QStringLiteral("WorkingDir"), EditPCDirectory->text()), ini);

    const SettingsDialogParts::ToolWindows tools =
        m_parts.CurrentToolWindows ? m_parts.CurrentToolWindows() : SettingsDialogParts::ToolWindows();
    // Windows that do not exist write their stored Placements entry instead.
    WriteWindowPlacement(m_parts.Window, QStringLiteral("MainWindow"), ini);
    WriteWindowPlacement(tools.PreviewPanel, QStringLiteral("MainFloat"), ini);
    WriteWindowPlacement(tools.Palette, QStringLiteral("Toolbar"), ini);
    WriteWindowPlacement(tools.Calibration, QStringLiteral("CameraParams"), ini);
    WriteWindowPlacement(tools.Masks, QStringLiteral("Masks"), ini);

    check(ini.writeInteger(kCamera, QStringLiteral("TransferMode"), ComboBoxTransferMode->currentIndex()),
          ini);
    check(ini.writeBool(kCamera, QStringLiteral("UseSupportedParamsOnly"),
                        CheckBoxOnlySupportedParam->isChecked()),
          ini);
    check(ini.writeBool(kCamera, QStringLiteral("ProbeParams"), CheckBoxProbeRemoteParameters->isChecked()),
          ini);
    // The image tools' current values replace ImageValues before they are written.
    if (m_parts.ReadImageTools)
        m_parts.ReadImageTools(ImageValues);
    WriteImageKeys(ini, ImageValues);
    check(ini.writeString(kCamera, QStringLiteral("CameraProfile"), CurrentProfileName), ini);

    const bool wanted = cxCheckBoxAutoplayOnCameraConnect->isChecked();
    // The registration changes only when the wish differs from the stored flag, and the flag is
    // written only after that attempt.
    if (ini.readBool(kMain, QStringLiteral("AutoplayOnCameraConnect"), false) != wanted) {
        if (wanted)
            RegisterAutoplay();
        else
            UnregisterAutoplay();
        check(ini.writeBool(kMain, QStringLiteral("AutoplayOnCameraConnect"), wanted), ini);
    }

    // Recent files and the bar layout are written only with a main window. The layout is written
    // as base64 plus a newline, through writeFileAtomically.
    if (m_parts.Window) {
        WriteRecentFiles(RecentFilesFileName,
                         m_parts.CurrentRecentFiles ? m_parts.CurrentRecentFiles() : QStringList());
        const QString error =
            qzl::writeFileAtomically(MenuFileName, m_parts.Window->saveState().toBase64() + '\n');
        if (!error.isEmpty())
            throw std::runtime_error(ws::CannotCreateFileText(MenuFileName, error).toStdString());
    }
}

void TFSettings::RegisterAutoplay()
{
    // A program file that AutoplayProgramRefusal objects to is not registered; the reason goes
    // only to the debug log.
    if (const QString refused = AutoplayProgramRefusal(AutoplayProgramFile); !refused.isEmpty()) {
        qzl::debugLog(QStringLiteral("RegisterAutoplay refused: ") + refused);
        return;
    }
    const auto r = qzl::autoplay::registerApp(AutoplayLibraryFolder, QLatin1String(kApplicationTitle),
                                              AutoplayProgramFile);
    // Registration failures are logged, never thrown, so a Save or Load goes on without them.
    if (!r.ok)
        qzl::debugLog(QStringLiteral("RegisterAutoplay failed: ") + r.error);
}

void TFSettings::RefreshAutoplay()
{
    const auto entry = qzl::autoplay::registeredApp(AutoplayLibraryFolder, QLatin1String(kApplicationTitle));
    // If the registration cannot be read, nothing changes.
    if (!entry.ok)
        return;
    // No entry while AutoPlay is wanted: a copy that could not be named saved the ticked box (its first
    // exit, or the start that removed its entry), so the box alone no longer writes one. This program
    // writes it when it may be named (RegisterAutoplay says why not in the log).
    if (!entry.found) {
        if (cxCheckBoxAutoplayOnCameraConnect->isChecked())
            RegisterAutoplay();
        return;
    }
    const bool fit = AutoplayProgramRefusal(AutoplayProgramFile).isEmpty();
    // An entry naming this program is kept while the file passes AutoplayProgramRefusal and
    // removed otherwise.
    if (entry.program == AutoplayProgramFile) {
        if (!fit)
            UnregisterAutoplay();
        return;
    }
    // Another copy of the program: the entry follows this one where it can, and an entry whose program
    // another user could put in place goes.
    if (fit && cxCheckBoxAutoplayOnCameraConnect->isChecked())
        RegisterAutoplay();
    else if (!AutoplayProgramRefusal(entry.program).isEmpty())
        UnregisterAutoplay();
}

void TFSettings::UnregisterAutoplay()
{
    const auto r = qzl::autoplay::unregisterApp(AutoplayLibraryFolder, QLatin1String(kApplicationTitle));
    // As with registering, a failed removal is only logged.
    if (!r.ok)
        qzl::debugLog(QStringLiteral("UnregisterAutoplay failed: ") + r.error);
}
