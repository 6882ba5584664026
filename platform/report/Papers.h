#pragma once
// The printer services reports need: the current printer's papers (names and Windows paper numbers, in
// the printer's order), the number of a paper name, the default printer's paper names, and the view
// parameters that seed a page layout. Production installs the printer-backed service of the widgets
// library; without any printer the built-in list (A4 first) answers; tests install a fixed list.
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace qzl::report {

// Papers a printer lists without a Windows number of their own are numbered from here on.
inline constexpr int kFirstPrinterPaper = 257;

struct Paper
{
    QString name;
    int number = 0;  // Windows paper number; 256 the custom paper; from 257 a paper of the printer's own
    QSizeF sizeMm;   // portrait
};

struct PrinterViewParameters
{
    int paperSize = 9;
    double paperWidth = 210;
    double paperHeight = 297;
    int orientation = 0;
};

class PaperService
{
public:
    virtual ~PaperService() = default;
    // The current printer's papers, in its order; each has a number of its own.
    virtual std::vector<Paper> papers() const = 0;
    // The default printer's paper names.
    virtual QStringList defaultPrinterPaperNames() const { return paperNames(); }
    // Makes the system's default printer the current one.
    virtual void makeDefaultPrinterCurrent() {}

    QStringList paperNames() const;
    // The number of the paper of that name, else the first paper's (0 with no paper at all).
    int paperNumber(const QString &name) const;
    // The name of a paper number, empty when the printer lacks it.
    QString paperName(int number) const;
    // The paper of a number, size zero when the printer lacks it.
    Paper paper(int number) const;

    // What the report's pages last gave the printer; a page layout of the print dialog starts from it.
    PrinterViewParameters viewParameters() const { return view_; }
    void setViewParameters(const PrinterViewParameters &p) { view_ = p; }

private:
    PrinterViewParameters view_;
};

// A service over a fixed list (tests, and the built-in list).
class FixedPaperService : public PaperService
{
public:
    explicit FixedPaperService(std::vector<Paper> papers) : papers_(std::move(papers)) {}
    std::vector<Paper> papers() const override { return papers_; }

private:
    std::vector<Paper> papers_;
};

// The papers Qt knows that have a Windows number, A4 first.
std::vector<Paper> builtInPapers();
// A paper by Windows number from Qt's table (size zero when unknown).
Paper paperOfNumber(int number);

// The service in use: the built-in list until one is installed.
PaperService &paperService();
void setPaperService(std::unique_ptr<PaperService> service);

}  // namespace qzl::report
