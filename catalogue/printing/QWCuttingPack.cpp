/*
 * Places rectangles, in ID order, onto pages by scanning each page on a grid of Step units, left
 * to right and then downward. PackRectangles reads each rectangle's size and writes back its Top,
 * Left, Page and Row. When it runs out of pages it appends a copy of the previous page. In modes 1
 * and 2 each scanned line closes a row, which can be bottom-aligned and spread with equal gaps.
 * OnPlace sees every placement and can stop the run; ProcessMessages is called at every tried
 * position.
 */
#include "catalogue/printing/QWCuttingPack.h"

#include <cmath>
#include <stdexcept>

namespace qzl::catalogue {

// Returns the rectangle's list position; an ID of 0 is replaced by that position, so an ID-less
// rectangle added third gets ID 2.
int TzqcpListaRettangoli::Add(int ID, const std::string &Name, double Width, double Height, double Top, double Left,
                              int Page, bool BreakBefore)
{
    auto r = std::make_unique<TzqcpRettangolo>();
    const int index = int(FItems.size());
    r->ID = ID == 0 ? index : ID;
    r->Name = Name;
    r->Width = Width;
    r->Height = Height;
    r->Top = Top;
    r->Left = Left;
    r->Page = Page;
    r->BreakBefore = BreakBefore;
    FItems.push_back(std::move(r));
    return index;
}

// Linear search; with duplicate IDs the earliest added wins, and nullptr means no match.
TzqcpRettangolo *TzqcpListaRettangoli::FindById(int ID)
{
    for (const auto &r : FItems)
        if (r->ID == ID)
            return r.get();
    return nullptr;
}

// True when the candidate, put with its top-left corner at (X, Y), meets the placed rectangle; the
// >= tests make edges that only touch count as overlap.
bool RectanglesOverlap(const TzqcpRettangolo &placed, const TzqcpRettangolo &candidate, double X, double Y)
{
    return candidate.Width + X >= placed.Left && placed.Left + placed.Width >= X && candidate.Height + Y >= placed.Top
           && placed.Top + placed.Height >= Y;
}

// "#.0": one decimal, no integer digit below 1.
std::string TzqcpCuttingPack::Number(double value) const
{
    // Rounds the magnitude to tenths: 12.34 gives 123 tenths and prints "12", the separator and
    // "3", while 0.46 prints only the separator and "5"; the minus sign appears only when the
    // rounded value is not zero.
    const long long tenths = static_cast<long long>(std::nearbyint(std::fabs(value) * 10));
    std::string s = value < 0 && tenths ? "-" : "";
    if (tenths / 10)
        s += std::to_string(tenths / 10);
    return s + DecimalSeparator + std::to_string(tenths % 10);
}

void TzqcpCuttingPack::PackRectangles(int Mode, std::string &Warning)
{
    Warning.clear();
    // A zero or negative step would never advance the scan, so it is refused, as are NaN and
    // infinity.
    if (!(Step > 0) || !std::isfinite(Step))
        throw std::invalid_argument("The packing step must be greater than 0");
    const int N = Rectangles.Count();
    // Index 0 stays unused so that rect[i] is the rectangle with ID i; any gap in the IDs 1 to N
    // is refused.
    std::vector<TzqcpRettangolo *> rect(size_t(N) + 1, nullptr);  // by ID
    for (int id = 1; id <= N; ++id) {
        rect[size_t(id)] = Rectangles.FindById(id);
        if (!rect[size_t(id)])
            throw std::invalid_argument("The rectangles to pack must carry the IDs 1 to N");
        if (!std::isfinite(rect[size_t(id)]->Width) || !std::isfinite(rect[size_t(id)]->Height))
            throw std::invalid_argument("A rectangle to pack has no size");
    }
    if (N > 0 && !Pages.FindById(1))
        throw std::invalid_argument("The packer needs page 1");
    // Modes 1 and 2 close a row after each scanned line; Mode 2 also aligns the row's bottoms, and
    // any other mode packs freely.
    const bool rows = Mode == 1 || Mode == 2;

    // i is the next ID, p the page, r the row; per row, C counts and S sums widths of placed
    // rectangles, H is the height rounded up to Step, A its tallest top, T its start Y and F its
    // first ID.
    int i = 1, p = 1, r = 1, C = 0, F = 1;
    double X = 0, Y = 0, T = 0, H = 0, A = 0, S = 0;
    // The rectangles placed on page p, in ID order: the only ones the overlap test can meet.
    std::vector<int> onPage;
    while (i <= N) {
        // A missing page copies the size and offset of the one before; page 1 was checked above,
        // so page p - 1 exists here.
        if (!Pages.FindById(p)) {
            const TzqcpRettangolo prev = *Pages.FindById(p - 1);
            Pages.Add(p, "Pagina " + std::to_string(p), prev.Width, prev.Height, prev.Top, prev.Left, p, false);
        }
        const TzqcpRettangolo *page = Pages.FindById(p);
        const double W = page->Width, Ht = page->Height;
        if (!std::isfinite(W) || !std::isfinite(Ht))
            throw std::invalid_argument("A page to pack on has no size");
        while (Y <= Ht) {
            while (X <= W) {
                if (i > N)
                    break;
                TzqcpRettangolo &R = *rect[size_t(i)];
                bool overlap = false;
                for (size_t k = 0; k < onPage.size() && !overlap; ++k) {
                    const TzqcpRettangolo &placed = *rect[size_t(onPage[k])];
                    if (placed.Page == p && RectanglesOverlap(placed, R, X, Y)) {
                        overlap = true;
                        // Skips past the blocker: after the X += Step below, the next try lies
                        // Step/2 beyond its right edge.
                        X = placed.Left + placed.Width - Step / 2;
                    }
                }
                if (ProcessMessages)
                    ProcessMessages();
                // A rectangle larger than the page can never fit, so the run stops with a warning;
                // rectangles already placed keep their positions.
                if (R.Width > W) {
                    Warning = WarningText + "\n\rPlease check mask size.\r\r(Width=" + Number(R.Width)
                              + " > AreaWidth=" + Number(W) + ")";
                    return;
                }
                if (R.Height > Ht) {
                    Warning = WarningText + "\n\rPlease check mask size.\r\r(Height=" + Number(R.Height)
                              + " > AreaHeight=" + Number(Ht) + ")";
                    return;
                }
                // It fits: the position is snapped down to the Step grid, so with Step 2 an X of 7
                // becomes Left 6.
                if (!overlap && Y + R.Height <= Ht && X + R.Width <= W) {
                    R.Top = std::trunc(Y / Step) * Step;
                    R.Left = std::trunc(X / Step) * Step;
                    R.Page = p;
                    R.Row = r;
                    onPage.push_back(i);
                    // Set to -Step so that the loop's X += Step restarts the next scan at 0.
                    X = -Step;
                    Y = T;  // the next rectangle is scanned from the start of the current row
                    if (OnPlace) {
                        bool stop = false;
                        OnPlace(this, R, R.ID, stop);
                        if (stop)
                            return;
                    }
                    if (R.Height > H) {
                        H = std::ceil(R.Height / Step) * Step;
                        A = R.Top;
                    }
                    S += R.Width;
                    ++C;
                    // After the last rectangle both coordinates are pushed past the page so that
                    // every scan loop ends.
                    if (i >= N) {
                        Y = Ht + Step;
                        X = W + Step;
                    }
                    ++i;
                } else if (Y + R.Height > Ht) {
                    // Lower lines of this page cannot take R either: end the page's scan at once (the
                    // lines skipped would place nothing and only close empty rows).
                    X = W + Step;
                    Y = Ht;
                } else if (X + R.Width > W) {
                    X = W + Step;  // nothing further right on this line fits R
                }
                // A rectangle flagged BreakBefore ends the current line, so it starts the next
                // row.
                if (rows && RowBreakOnFlag && i <= N && rect[size_t(i)]->BreakBefore)
                    X = W + Step;
                X += Step;
            }
            X = 0;
            Y += Step;
            if (rows) {
                if (Mode == 2)
                    for (int k = i - 1; k >= 1 && rect[size_t(k)]->Row == r && rect[size_t(k)]->Page == p; --k)
                        rect[size_t(k)]->Top = A + H - rect[size_t(k)]->Height;
                // Spreads equal gaps at both ends and between: page width 100 with widths 20 and
                // 30 gives a gap of 50/3, Lefts 16.7 and 53.3, and 16.7 left over at the right.
                const double gap = (W - S) / (C + 1);
                if (Distribute) {
                    double prevLeft = 0, prevWidth = 0;
                    for (int k = F; k <= i - 1; ++k) {
                        TzqcpRettangolo &q = *rect[size_t(k)];
                        if (q.Row != r || q.Page != p)
                            continue;
                        q.Left = prevLeft + prevWidth + gap;
                        prevLeft = q.Left;
                        prevWidth = q.Width;
                    }
                }
                F = i;
                ++r;
                // The next row starts below the tallest rectangle of this one.
                T = Y + H;
                Y = T;
                H = A = S = 0;
                C = 0;
            }
        }
        // At the end of the page, scanning restarts at the top-left of the next page with row 1.
        T = X = Y = 0;
        ++p;
        onPage.clear();
        r = 1;
        H = A = S = 0;
        C = 0;
    }
}

}  // namespace qzl::catalogue
