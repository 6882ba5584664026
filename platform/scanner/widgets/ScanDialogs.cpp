/*
 * Builds a scan's settings dialog from a session's option list, then runs the scan behind a
 * progress window. The dialog groups options under headings and picks each editor from the
 * option's type and constraint; values() reads the editors back by option name. acquire() opens
 * the session, presets it, optionally shows the dialog and sends back only changed values, then
 * scans on a worker thread while a local event loop keeps the progress window live.
 */
#include "platform/scanner/widgets/ScanDialogs.h"

#include "base/ResStr.h"
#include "platform/scanner/ScannerStrings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>

#include <limits>

namespace qzl::scanner {

ScanSettingsDialog::ScanSettingsDialog(ScanSession &session, QWidget *parent)
    : QDialog(parent), m_options(session.options())
{
    setWindowTitle(resStr(IdsScanSettings));
    auto *layout = new QVBoxLayout(this);
    QFormLayout *form = nullptr;
    QString group = QStringLiteral("\x01");
    for (const ScanOption &o : m_options) {
        // Consecutive options of one group share a form; the first option (form still null) or a
        // new group starts a new form, with a bold heading unless the group is empty.
        if (!form || o.group != group) {
            group = o.group;
            if (!group.isEmpty()) {
                auto *heading = new QLabel(QStringLiteral("<b>%1</b>").arg(group.toHtmlEscaped()), this);
                layout->addWidget(heading);
            }
            form = new QFormLayout;
            layout->addLayout(form);
        }
        QWidget *w = nullptr;
        if (o.type == ScanOption::Bool) {
            auto *c = new QCheckBox(this);
            c->setChecked(o.value.toBool());
            w = c;
        } else if (!o.choices.isEmpty()) {
            auto *c = new QComboBox(this);
            for (const QVariant &v : o.choices)
                c->addItem(v.toString(), v);
            // indexOf gives -1 when the current value is not among the choices; std::max turns
            // that into the first entry.
            c->setCurrentIndex(std::max(0, int(o.choices.indexOf(o.value))));
            w = c;
        } else if (o.type == ScanOption::Int) {
            auto *s = new QSpinBox(this);
            // With no range constraint, minimum and maximum both stay 0, so ranged is false and
            // the box spans the whole int range; a step of 0 keeps Qt's default step.
            const bool ranged = o.maximum > o.minimum;
            s->setRange(ranged ? int(o.minimum) : std::numeric_limits<int>::min(),
                        ranged ? int(o.maximum) : std::numeric_limits<int>::max());
            if (o.step > 0)
                s->setSingleStep(int(o.step));
            s->setValue(o.value.toInt());
            w = s;
        } else if (o.type == ScanOption::Fixed) {
            auto *s = new QDoubleSpinBox(this);
            const bool ranged = o.maximum > o.minimum;
            s->setDecimals(2);
            s->setRange(ranged ? o.minimum : -32768.0, ranged ? o.maximum : 32767.99);
            if (o.step > 0)
                s->setSingleStep(o.step);
            s->setValue(o.value.toDouble());
            w = s;
        } else {
            auto *e = new QLineEdit(o.value.toString(), this);
            w = e;
        }
        w->setObjectName(o.name);
        w->setToolTip(o.description);
        form->addRow(o.title, w);
        // The option name is both the object name and the map key, which is how values() and
        // editor() find this editor again.
        m_editors[o.name] = w;
    }
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(resStr(IdsScanOk), QDialogButtonBox::AcceptRole);
    buttons->addButton(resStr(IdsScanSettingsCancel), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

std::map<QString, QVariant> ScanSettingsDialog::values() const
{
    std::map<QString, QVariant> out;
    for (const auto &[name, w] : m_editors) {
        // Each editor is read by its widget kind; a combo box yields the stored choice QVariant
        // rather than its text, so the value keeps the choice's type.
        if (auto *c = qobject_cast<QCheckBox *>(w))
            out[name] = c->isChecked();
        else if (auto *c = qobject_cast<QComboBox *>(w))
            out[name] = c->currentData();
        else if (auto *s = qobject_cast<QSpinBox *>(w))
            out[name] = s->value();
        else if (auto *s = qobject_cast<QDoubleSpinBox *>(w))
            out[name] = s->value();
        else if (auto *e = qobject_cast<QLineEdit *>(w))
            out[name] = e->text();
    }
    return out;
}

QWidget *ScanSettingsDialog::editor(const QString &name) const
{
    auto it = m_editors.find(name);
    return it == m_editors.end() ? nullptr : it->second;
}

ScanResult acquire(const QString &source, int dpi, bool showDialog, QWidget *parent)
{
    ScanSession session(source);
    ScanResult result;
    if (!session.ok()) {
        result.error = session.error();
        return result;
    }
    // The preset runs before the dialog is built, so the dialog shows the preset values.
    session.preset(dpi);
    if (showDialog) {
        ScanSettingsDialog dialog(session, parent);
        if (dialog.exec() != QDialog::Accepted) {
            result.status = ScanResult::Cancelled;
            return result;
        }
        // Only what the user changed is sent back: setting one option can change others.
        std::map<QString, QVariant> before;
        for (const ScanOption &o : session.options())
            before[o.name] = o.value;
        for (const auto &[name, value] : dialog.values()) {
            auto it = before.find(name);
            if (it != before.end() && it->second == value)
                continue;
            QString why;
            // The first refused option stops everything: result keeps its default Failed status
            // and carries the refusal text.
            if (!session.setOption(name, value, &why)) {
                result.error = why;
                return result;
            }
        }
    }

    QProgressDialog progress(resStr(IdsScanning), resStr(IdsScanCancel), 0, 100, parent);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    // With auto-close and auto-reset off, reaching 100 neither hides nor resets the window; it
    // stays up until hide() below.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    // Cancel runs on the GUI thread while scan() runs on the worker, the split the session allows.
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, [&session] { session.cancel(); });

    QEventLoop loop;
    QThread *worker = QThread::create([&] {
        result = session.scan([&progress](int percent) {
            // Progress arrives on the worker thread; the queued call hands each value over to the
            // dialog's thread.
            QMetaObject::invokeMethod(
                &progress, [&progress, percent] { progress.setValue(percent); }, Qt::QueuedConnection);
        });
    });
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    progress.show();
    worker->start();
    if (!worker->isRunning() && !worker->isFinished()) {
        // No thread to be had: the scan runs here, without its progress, rather than never.
        delete worker;
        progress.hide();
        return session.scan();
    }
    // The local loop keeps the window and its Cancel responsive until the worker's finished signal
    // quits it; wait() then ensures the thread has returned before it is deleted and result is
    // read.
    loop.exec();
    worker->wait();
    delete worker;
    // Progress updates still queued refer to the dialog; deliver them while it exists.
    QCoreApplication::sendPostedEvents(&progress);
    progress.hide();
    return result;
}

}  // namespace qzl::scanner
