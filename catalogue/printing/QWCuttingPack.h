#pragma once
// The picture packer: places rectangles (the blocks of an autosizeable catalogue) on pages by scanning
// each page on a grid, freely or in rows spread with equal spacing. It knows nothing of reports or of
// Qt; the caller gives sizes in report pixels, an event pump and the texts it shows.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qzl::catalogue {

struct TzqcpRettangolo
{
    std::string Name;
    int ID = 0;
    int Page = 0;
    int Row = 0;
    double Top = 0;
    double Left = 0;
    double Height = 0;
    double Width = 0;
    bool BreakBefore = false;
};

class TzqcpListaRettangoli
{
public:
    // Appends a record; an ID of 0 becomes the record's list index. Returns the list index.
    int Add(int ID, const std::string &Name, double Width, double Height, double Top, double Left, int Page,
            bool BreakBefore);
    // The first record with that ID, or null.
    TzqcpRettangolo *FindById(int ID);
    int Count() const { return int(FItems.size()); }
    TzqcpRettangolo &Items(int index) { return *FItems.at(size_t(index)); }

private:
    std::vector<std::unique_ptr<TzqcpRettangolo>> FItems;
};

class TzqcpCuttingPack;
using TzqcpPlaceEvent = std::function<void(TzqcpCuttingPack *Sender, TzqcpRettangolo &Rect, int ID, bool &Stop)>;

class TzqcpCuttingPack
{
public:
    TzqcpListaRettangoli Rectangles;  // IDs 1 to N, placed in ID order
    TzqcpListaRettangoli Pages;       // ID = page number; the caller adds page 1
    double Step = 0;
    bool RowBreakOnFlag = false;
    bool Distribute = false;
    TzqcpPlaceEvent OnPlace;
    // Called at every scan step so that the program stays responsive (and a cancel is seen).
    std::function<void()> ProcessMessages;
    // The first line of the size warning and the decimal separator of its numbers.
    std::string WarningText = "Warning: The image size is greater than the available page area.";
    std::string DecimalSeparator = ".";

    // Mode 0 free, 1 in rows, 2 in rows aligned at the bottom. Warning is emptied, then holds the text
    // when a rectangle is larger than the page area. Throws std::invalid_argument for a Step not above
    // 0, rectangle IDs other than 1..N, a size that is not a number, or no page 1.
    void PackRectangles(int Mode, std::string &Warning);

private:
    std::string Number(double value) const;
};

// True when `candidate` put at (X, Y) touches or overlaps `placed`.
bool RectanglesOverlap(const TzqcpRettangolo &placed, const TzqcpRettangolo &candidate, double X, double Y);

}  // namespace qzl::catalogue
