/*
 * Builds the language frame: a label and a fixed combo box whose selection loads that language
 * from the "qzl.lcf" resource and re-translates the forms that the registered main form owns. The
 * main form is kept in a function-local QPointer, so a destroyed form reads as null and no
 * translation runs. The combo's currentIndexChanged is connected through guardedConnect to
 * ComboBoxLanguagePropertiesChange, which only calls ChangeLanguage.
 */
#include "foundation/widgets/MLanguage.h"

#include "base/Folders.h"
#include "base/Guard.h"
#include "base/LcUnit.h"
#include "base/ResStr.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace qzl {
namespace {

// A function-local static is created on first use, whatever the order in which static objects are
// initialised.
QPointer<QObject> &mainForm()
{
    static QPointer<QObject> form;
    return form;
}

}  // namespace

void setLanguageMainForm(QObject *form)
{
    mainForm() = form;
}

QObject *languageMainForm()
{
    return mainForm().data();
}

TFrameLanguage::TFrameLanguage(QWidget *parent) : QFrame(parent)
{
    lcDeclareClass(this, QStringLiteral("TFrameLanguage"));
    setObjectName(QStringLiteral("FrameLanguage"));

    LabelLanguageSelection = new QLabel(resStr(LcIds::LanguageSelection), this);
    LabelLanguageSelection->setObjectName(QStringLiteral("LabelLanguageSelection"));
    ComboBoxLanguage = new QComboBox(this);
    ComboBoxLanguage->setObjectName(QStringLiteral("ComboBoxLanguage"));
    ComboBoxLanguage->setEditable(false);  // a fixed list
    LabelLanguageSelection->setBuddy(ComboBoxLanguage);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(LabelLanguageSelection);
    layout->addWidget(ComboBoxLanguage);
    layout->addStretch();

    guardedConnect(ComboBoxLanguage, &QComboBox::currentIndexChanged, this,
                   [this] { ComboBoxLanguagePropertiesChange(); });
}

void TFrameLanguage::ComboBoxLanguagePropertiesChange()
{
    ChangeLanguage();
}

void TFrameLanguage::ChangeLanguage()
{
    const int index = ComboBoxLanguage->currentIndex();
    if (index < 0)
        return;  // nothing chosen (an emptied list)
    // Each item's data holds the LCID; an item without data gives 0 through toInt.
    const int lcid = ComboBoxLanguage->itemData(index).toInt();
    LoadLanguage(resourcePath(QStringLiteral("qzl.lcf")), lcid);

    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The destructor puts the cursor back, so it is restored on every exit from this scope,
    // including when TranslateOwnedForms throws.
    struct RestoreCursor
    {
        ~RestoreCursor() { QGuiApplication::restoreOverrideCursor(); }
    } restore;
    // The forms and frames the main form owns, each with what it owns in turn; not the main form.
    if (QObject *form = languageMainForm())
        TranslateOwnedForms(form);
}

}  // namespace qzl
