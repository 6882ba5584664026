#pragma once
// The language frame: a language selection that re-translates the application when it changes.
//
// The form hosting the frame fills ComboBoxLanguage with the language names, each item's data
// being its LCID. A change of the selection runs ComboBoxLanguagePropertiesChange; a host that
// handles the change itself disconnects it:
//   QObject::disconnect(frame->ComboBoxLanguage, nullptr, frame, nullptr);
#include <QFrame>

class QComboBox;
class QLabel;

namespace qzl {

// The main form whose owned forms and frames the frame re-translates (the main form itself is not
// translated by the frame). Held weakly: a destroyed form reads as none.
void setLanguageMainForm(QObject *form);
QObject *languageMainForm();

class TFrameLanguage : public QFrame
{
    Q_OBJECT

public:
    explicit TFrameLanguage(QWidget *parent = nullptr);

    QLabel *LabelLanguageSelection;
    QComboBox *ComboBoxLanguage;

    // Loads the chosen language from "qzl.lcf" (its result is not examined) and re-translates, with
    // the hourglass cursor, every form and frame owned by the main form.
    void ChangeLanguage();

public slots:
    void ComboBoxLanguagePropertiesChange();
};

}  // namespace qzl
