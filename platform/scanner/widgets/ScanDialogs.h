#pragma once
// The windows of a scan: the settings dialog generated from the device's option descriptors (SANE
// devices have none of their own) and the progress window whose Cancel stops the scan.
#include "platform/scanner/Scanner.h"

#include <QDialog>

class QFormLayout;
class QWidget;

namespace qzl::scanner {

class ScanSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    // Built from the session's options after its preset (colour mode, requested DPI).
    ScanSettingsDialog(ScanSession &session, QWidget *parent = nullptr);

    // The values as the dialog shows them now, by option name.
    std::map<QString, QVariant> values() const;
    // The editor of an option (for tests); null when the option is not shown.
    QWidget *editor(const QString &name) const;

private:
    std::vector<ScanOption> m_options;
    std::map<QString, QWidget *> m_editors;
};

// Scans from `source` at `dpi`: with `showDialog` the settings dialog comes first (its Cancel is a
// cancelled scan); a worker thread reads behind a modal progress window whose Cancel stops the scan.
ScanResult acquire(const QString &source, int dpi, bool showDialog, QWidget *parent = nullptr);

}  // namespace qzl::scanner
