#pragma once
// TFSettingsQZK: the "General Settings" form over the catalogue's settings core. Four pages chosen
// from a list on the left; the row goes to edit mode as soon as a control changes it; OK posts it
// (the post asks first when detail captions changed while page settings exist), Cancel discards.
// The form is only hidden when it closes.
#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QToolButton;

namespace qzl::catalogue {

class GeneralSettingsCore;
class SettingsFormCore;
class RichTextBox;

// A text that the edit mask `mask` accepts, to show the format in words a user reads ("'g. '\d+,*\d+"
// gives "g. 12,50"): literals as they stand, the first run of digits 12 and the later ones 50.
QString EditMaskExample(const QString &mask);

class TFSettingsQZK : public QDialog
{
    Q_OBJECT
public:
    // Translates itself, fills the look-up lists and the paper list, and takes over the core's
    // questions (asked only while the form is visible).
    explicit TFSettingsQZK(GeneralSettingsCore &settings, QWidget *owner = nullptr);
    ~TFSettingsQZK() override;

    SettingsFormCore &Core() const { return *m_core; }
    GeneralSettingsCore &Settings() const;

    // Dialogs, replaceable (tests answer them).
    std::function<bool(const QString &question)> askWarning;      // Yes/No warning box
    std::function<bool(const QString &question)> askConfirmation; // Yes/No confirmation box
    std::function<QString(const QString &start)> chooseLogoFile;  // "" when cancelled
    std::function<QString(const QString &start)> chooseFolder;    // "" when cancelled
    std::function<bool(QString &rtf)> editRichText;               // the rich-text editor

    // The operations behind the buttons.
    void DefaultMaskClick(int n);
    void LogoBrowseClick();
    void EditPageTemplateClick();
    // Edits the company block or the notes (their "Edit" buttons).
    void EditRichText(RichTextBox *box);

    void done(int result) override;

    QListWidget *cxListBoxPages = nullptr;
    QStackedWidget *cxPageControl = nullptr;
    QLineEdit *cxDBShellComboBoxImagesPath = nullptr;
    QToolButton *cxButtonImagesPath = nullptr;
    QLineEdit *cxDBTextEditDetailDescription[5] = {};
    QLineEdit *cxDBTextEditDetailEditMask[5] = {};
    // In place of each mask while it is not being edited: a text the mask accepts.
    QLineEdit *cxDBTextEditDetailEditMaskExample[5] = {};
    QToolButton *cxButtonDefaultMask[5] = {};
    QLineEdit *cxDBTextEditDetailsDescription = nullptr;
    QComboBox *cxDBComboBoxPaper = nullptr;
    QFontComboBox *cxDBFontNameComboBox = nullptr;
    QSpinBox *cxDBSpinEditFontSize = nullptr;
    QComboBox *cxDBLookupComboBoxFontAlignment = nullptr;
    QGroupBox *cxDBRadioGroupOrientation = nullptr;
    QRadioButton *cxRadioPortrait = nullptr;
    QRadioButton *cxRadioLandscape = nullptr;
    QLabel *ImagePortrait = nullptr;
    QLabel *ImageLandscape = nullptr;
    QComboBox *cxDBLookupComboBoxDataPosition = nullptr;
    QComboBox *cxDBLookupComboBoxDataWidthType = nullptr;
    QSpinBox *cxDBSpinEditDataWidth = nullptr;
    QCheckBox *cxDBCheckBoxDataOnWholeRow = nullptr;
    QComboBox *cxDBLookupComboBoxDataAlignment = nullptr;
    QLineEdit *cxDBButtonEditLogo = nullptr;
    QToolButton *cxButtonLogo = nullptr;
    QPushButton *cxButtonEditPageTemplate = nullptr;
    RichTextBox *cxDBRichEditCompanyData = nullptr;
    QPushButton *cxButtonEditCompanyData = nullptr;
    RichTextBox *cxDBRichEditGeneralNotes = nullptr;
    QPushButton *cxButtonEditGeneralNotes = nullptr;
    QPushButton *cxButtonOK = nullptr;
    QPushButton *cxButtonCancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    struct Binding;
    void build();
    void bindText(QLineEdit *edit, const QString &column);
    void bindLookup(QComboBox *box, const QString &column);
    void bindSpin(QSpinBox *spin, const QString &column);
    void write(const QString &column, const QVariant &value);
    void loadControls();
    void showOrientation(int choice);
    void fillLookups();

    std::unique_ptr<SettingsFormCore> m_core;
    std::vector<std::function<void()>> m_loaders;
    bool m_loading = false;
    int m_listener = 0;
};

} // namespace qzl::catalogue
