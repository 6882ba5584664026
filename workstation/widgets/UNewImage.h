#pragma once
// The dialog "New": name, size, unit, resolution and background of a new empty picture.
#include <QColor>
#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TFNewImage : public QDialog
{
    Q_OBJECT
public:
    // The name an untitled picture gets next, and the main window's background colour (the "Background
    // color" choice).
    TFNewImage(QWidget *parent, const QString &untitledName, const QColor &background);

    // The one document row.
    struct DocumentData
    {
        QString DOCUMENT_NAME;
        int DOCUMENT_PRESET = 0;
        int DOCUMENT_RESOLUTION = 0;
        int DOCUMENT_BACKGROUND = 0;
        double DOCUMENT_WIDTH = 0;
        double DOCUMENT_HEIGHT = 0;
    };
    struct Preset
    {
        int PRESET_ID;
        const char *PRESET_NAME;
        double width, height;
        int unit; // 0 mm, 1 pixel
    };
    static const Preset kPresets[8]; // indexed on PRESET_ID
    enum Unit { UnitMm = 0, UnitPixel = 1 };

    QLineEdit *cxTextEditFileName = nullptr, *cxTextEditWidth = nullptr, *cxTextEditHeight = nullptr,
              *cxTextEditResolution = nullptr;
    QComboBox *cxDBLookupComboBoxPreset = nullptr, *cxComboBoxWidth = nullptr, *cxComboBoxHeight = nullptr,
              *cxDBLookupComboBoxBackgroundColor = nullptr;
    QLabel *LabelBackgroundContents = nullptr;
    QPushButton *ButtonNew = nullptr, *ButtonCancel = nullptr;

    int DefaultResolution = 0;
    DocumentData Document;

    void Prepare();
    QString DocumentName() const { return Document.DOCUMENT_NAME; }
    double DocumentWidthPixels() const;
    double DocumentHeightPixels() const;
    int DocumentResolution() const { return Document.DOCUMENT_RESOLUTION; }
    QColor BackgroundColor() const;

    // Sets DOCUMENT_PRESET and validates it.
    void SetPreset(int id);
    // Writes the editors' values into the row.
    void PostEditors();
    void accept() override;

private:
    void NewRecord();
    void UnitChange(bool width);
    void ShowRecord();

    QString m_untitledName;
    QColor m_background;
    bool m_showing = false;
};
