#pragma once
// Showing prepared reports: an embeddable preview widget and the modal preview window (pages, zoom,
// Print, Export).
#include "platform/report/widgets/ReportPrinting.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QScrollArea;

namespace qzl::report {

class FileWriteError;
class Report;
struct PreparedReport;

class ReportPreviewWidget : public QWidget
{
    Q_OBJECT
public:
    enum ZoomMode { WholePage, PageWidth, Percent };

    explicit ReportPreviewWidget(QWidget *parent = nullptr);
    ~ReportPreviewWidget() override;

    // Shows the report's prepared pages and follows every later prepare of it. A report destroyed
    // while attached counts as detached (its last pages stay shown).
    void attach(Report *report);
    void detach();
    Report *report() const { return reportLife_.expired() ? nullptr : report_; }
    // While locked (around a rebuild) nothing is redrawn from the report; unlock refreshes.
    void lock();
    void unlock();
    bool isLocked() const { return locks_ > 0; }
    // Takes the report's current prepared pages.
    void refresh();

    void setZoomMode(ZoomMode mode);
    ZoomMode zoomMode() const { return mode_; }
    void setZoomPercent(int percent);
    // Widget pixels per report pixel.
    double scale() const;

    int pageCount() const;
    int currentPage() const { return page_; }
    void setCurrentPage(int index);
    const PreparedReport *prepared() const { return shown_.get(); }
    std::shared_ptr<const PreparedReport> preparedReport() const { return shown_; }

signals:
    void pageChanged(int index);
    void refreshed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Canvas;
    void relayout();

    Report *report_ = nullptr;
    std::weak_ptr<const void> reportLife_;  // expired once the report is gone
    int listener_ = 0;
    int locks_ = 0;
    std::shared_ptr<const PreparedReport> shown_;
    ZoomMode mode_ = WholePage;
    int percent_ = 100;
    int page_ = 0;
    QScrollArea *scroll_;
    Canvas *canvas_;
};

class ReportPreviewWindow : public QDialog
{
    Q_OBJECT
public:
    explicit ReportPreviewWindow(Report &report, QWidget *parent = nullptr);
    ReportPreviewWidget *preview() const { return preview_; }
    // What shows the progress of a print (none by default).
    void setPrintProgress(PrintProgressFactory progress) { printProgress_ = std::move(progress); }
    void exportTo(const QString &path);  // .pdf, else page pictures

private:
    void updatePageLabel();
    void print();
    void chooseExport();
    void zoomChosen(int index);

    Report &report_;
    PrintProgressFactory printProgress_;
    ReportPreviewWidget *preview_;
    QLabel *pageLabel_;
    QComboBox *zoom_;
};

// Prepares the report afresh and shows it in the modal preview window; `progress` shows how a print
// from it goes.
void showReport(Report &report, QWidget *parent = nullptr, const PrintProgressFactory &progress = {});
// Shows the report's last prepared pages in the modal preview window.
void showPreparedReport(Report &report, QWidget *parent = nullptr, const PrintProgressFactory &progress = {});

// What a user reads when a file could not be saved: which file, why, and what to do, in the active
// language.
QString fileWriteMessage(const FileWriteError &error);
// Runs a save; a file that could not be written throws ReportError with that message instead, and its
// technical detail goes to the debug log.
void saveWithUserMessage(const std::function<void()> &save);

// The layer's built-in texts (ids 5000-6499); call once at start-up.
void registerReportStrings();

}  // namespace qzl::report
