#pragma once
// The settings dialog and the program's ini file: every persistent user setting of the workstation.
#include "workstation/CaptureCore.h"
#include "workstation/SettingsCore.h"
#include "workstation/widgets/CaptureSettingsSite.h"

#include <QDialog>
#include <QMap>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

class DebugLogFile;
class QBoxLayout;
class QCheckBox;
class QProgressBar;
class QComboBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPushButton;
class QTabWidget;
class QWidget;
class CaptureState;

namespace qzl {
class IniFile;
class TCamRemote;
class TFrameLanguage;
} // namespace qzl
namespace qzl::data {
class DataSet;
}

// Loads FileName as the current language for LCID when the file exists (true, whatever the load
// reports); false otherwise.
bool LoadLanguageFile(const QString &FileName, int LCID);

// The language number of the start, before any form exists: "lang.id" (unless a first start was
// already done), then [Main] LanguageLCID of the ini file.
int StartupLanguageLcid(const QString &iniFileName, const QString &langIdFileName);

// The designed sizes of windows whose placement rows have a minimum.
inline constexpr int kMainFloatWidth = 297, kMainFloatHeight = 574;
// The main window's normal size on a screen large enough: its bars all show.
inline constexpr int kMainWindowWidth = 1560, kMainWindowHeight = 940;

// What the settings dialog stores beside its own choices, handed down by the window that owns it: the
// window itself (the parent, its place, its bar layout), the debug log that "Enable debug mode" makes
// or ends, and what the session keeps elsewhere, read as it is at each save (and at a load, the tool
// windows' places). Loaded values go back through the dialog's signals. Any part may be missing.
struct SettingsDialogParts
{
    QMainWindow *Window = nullptr;
    DebugLogFile *DebugLog = nullptr;
    struct ToolWindows
    {
        QWidget *PreviewPanel = nullptr, *Palette = nullptr, *Masks = nullptr, *Calibration = nullptr;
    };
    std::function<ToolWindows()> CurrentToolWindows;
    // The catalogue's upgrade asked for the default bar layout: the stored one is not read.
    std::function<bool()> BarLayoutReset;
    std::function<QStringList()> CurrentRecentFiles;
    // The folder the picture dialogs open in.
    std::function<QString()> CurrentPictureFolder;
    // Puts in what the image bars and the palette show (a window not built yet leaves its values).
    std::function<void(ImageToolValues &)> ReadImageTools;
};

class TFSettings : public QDialog, public CaptureSettingsSite
{
    Q_OBJECT
public:
    explicit TFSettings(SettingsDialogParts parts);

    // ---- controls
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheetMain = nullptr, *TabSheetCamera = nullptr;
    qzl::TFrameLanguage *FrameLanguage = nullptr;
    QCheckBox *CheckBoxDebug = nullptr;
    QLineEdit *EditPCDirectory = nullptr;
    QCheckBox *cxCheckBoxAutoResample = nullptr;
    QComboBox *cxComboBoxResampleUponSavingDPI = nullptr;
    QComboBox *cxComboBoxColorSpace = nullptr;
    QCheckBox *cxCheckBoxAutoUpdate = nullptr;
    QCheckBox *cxCheckBoxAutoplayOnCameraConnect = nullptr;
    QLabel *LabelVersion = nullptr;
    QComboBox *ComboBoxTransferMode = nullptr;
    QCheckBox *CheckBoxOnlySupportedParam = nullptr;
    QCheckBox *CheckBoxProbeRemoteParameters = nullptr;
    QPushButton *cxButton1 = nullptr, *cxButtonApply = nullptr, *cxButton3 = nullptr;

    // ---- state
    capture::CameraRemoteParamType OfferedValues;
    QString CurrentProfileName;
    bool ParamsModified = false;
    bool ProfileModified = false;
    QString LanguageFileName;
    // Values of the image tool bar and palette, kept here until their windows bind to them.
    ImageToolValues ImageValues;
    // Placements of the windows that are not built yet, kept as loaded.
    QMap<QString, WindowPlacement> Placements;
    // Files, replaceable for tests.
    QString IniFileName;
    QString LangIdFileName;
    QString MenuFileName;
    QString RecentFilesFileName;
    QString AutoplayLibraryFolder;
    QString AutoplayProgramFile; // the program an AutoPlay entry starts: this one
    // Whether the last load found "lang.id".
    bool FirstStart = false;

    void LoadSaveSettings(bool Load, bool ApplyLanguage);
    // The choices the dialog holds, as plain values: what the rest of the program reads of the
    // settings. Valid until the next call.
    const SettingsCore &Values() const override;
    // "Check on Startup", as the update window leaves it.
    void SetAutoUpdate(bool on);
    // The program name and version on the main page.
    void ShowVersion(const QString &text);
    // The camera owner's name as typed on the camera page ("Set Owner" sends it to the camera).
    QString OwnerNameText() const override;
    void RegisterAutoplay();
    void UnregisterAutoplay();
    // An entry that names another program file is refreshed to name this one (when AutoPlay is wanted
    // and this program may be named) or removed (when the program it names may not be); an entry naming
    // this program goes when this one may not be named. Without an entry, one is written for this program
    // when AutoPlay is wanted and it may be named.
    void RefreshAutoplay();

    void FormShow();
    void CheckBoxDebugClick(bool checked);
    void FrameLanguageComboBoxLanguagePropertiesChange();
    void cxCheckBoxAutoResamplePropertiesChange();
    void cxButtonApplyClick();
    void cxButton1Click();
    void cxButton3Click();

    // ---- the camera page's parameters and profiles (USettingsCamera.cpp)
    std::array<QComboBox *, capture::kParamCount - 1> ParamCombos{};
    QCheckBox *CheckBoxBeep = nullptr;
    QLineEdit *EditWhiteBalanceKelvin = nullptr, *EditOwnerName = nullptr;
    QLabel *LabelBatterySource = nullptr, *LabelBodyIDValue = nullptr;
    QProgressBar *ProgressBarBattery = nullptr;
    QComboBox *ComboBoxProfilesList = nullptr;
    QPushButton *ButtonSaveProfile = nullptr, *ButtonDeleteProfile = nullptr, *ButtonSetOwnerName = nullptr;
    // Answers the new-profile input box in tests (nullopt: Cancel); empty shows the box.
    std::function<std::optional<QString>()> AskNewProfileName;

    void CreateCameraParamControls(QBoxLayout *page);
    void FillCameraParamCombos() override;
    void ParamsToDialog(const qzl::RemoteParamsType &Params);
    void DialogToParams(qzl::RemoteParamsType &Params);
    void LogCameraParams(const qzl::RemoteParamsType &Params);
    void SendParamsToCamera() override;
    void ReadParamsFromCamera() override;
    void FillProfileList();
    void ProfileToDialog(const QString &Name);
    void DialogToProfile(const QString &Name);
    void ApplyCameraProfile(const QString &Name) override;
    // What the camera page shows of the connected camera (CaptureSettingsSite).
    void ShowOwnerName(const QString &name) override;
    void ShowBatterySource(const QString &text) override;
    void ShowBatteryLevel(int position) override;
    void ShowBodyId(quint32 bodyId) override;
    void LockConnectionChoices(bool locked) override;
    void HideReleaseParamsPage() override;
    void UseCapture(CaptureState *state, qzl::TCamRemote *camera, qzl::data::DataSet *profiles) override;
    void ComboBoxImageModePropertiesChange();
    void ComboBoxProfilesListPropertiesChange();
    void ButtonSaveProfileClick();
    void ButtonDeleteProfileClick();
    void PageControlPageChanging(int index);
    void ComboBoxWhiteBalanceChange();
    // The camera steps of Apply.
    void ApplyCameraSteps();

    int SelectedLanguagePosition() const;
    void SetLanguagePosition(int position);

signals:
    // A line for the debug log.
    void logLine(const QString &text);
    // A language was loaded and the dialog translated: the other windows follow.
    void languageApplied();
    // "Apply" (and "OK") stored the choices.
    void applied();
    // What a load read for the session's other windows (not on "Cancel", which leaves them alone).
    void pictureFolderLoaded(const QString &folder);
    void imageToolValuesLoaded(const ImageToolValues &values);
    // The recent files as read, or as they were where the file is missing or unreadable; their menu is
    // to be made again.
    void recentFilesLoaded(const QStringList &names);
    // "Set Owner": the owner's name typed on the camera page is to go to the camera.
    void ownerNameSendWanted();
    // The camera's zoom, read with its parameters when the camera page opens.
    void cameraZoomRead(const qzl::ZoomInfoType &zoom);

protected:
    void showEvent(QShowEvent *event) override;
    // Escape and the window's close button put the stored values back as "Cancel" does.
    void reject() override;

private:
    void Load(bool applyLanguage);
    void Save();
    void ReadWindowPlacement(QWidget *form, const QString &section, const WindowPlacementDefaults &d,
                             const qzl::IniFile &ini);
    void WriteWindowPlacement(QWidget *form, const QString &section, qzl::IniFile &ini);
    void TranslateEverything();
    // "Cancel": loads the dialog's choices and the language, leaving the session's own state alone.
    void LoadStoredChoices();

    SettingsDialogParts m_parts;
    // The capture process the camera page reads and sends parameters through; none before the capture
    // side hands it over, and none again once it is gone.
    CaptureState *m_captureState = nullptr;
    qzl::TCamRemote *m_camera = nullptr;
    qzl::data::DataSet *m_cameraProfiles = nullptr;
    bool m_keepSessionState = false;
    mutable SettingsCore m_values;
};
