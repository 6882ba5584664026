#pragma once
// vcLabel: the library's label. With its three options off it is a plain QLabel; it can draw a
// green bevel, justify its text and show its caption as its hint, and it follows an action's text.
#include "foundation/vaBase.h"

#include <QLabel>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QPainter;
class TvclbLabel;

inline constexpr QRgb clGreen = 0xFF008000;
inline constexpr QRgb clMoneyGreen = 0xFFC0DCC0;

// One line of justified text.
class TvclbLineObj
{
public:
    QString Text;
    int Gaps = 0;   // blanks inside the line; 0 = not justified
    int Spare = 0;  // available width minus the text's width
    // Pixels added to gap n (gaps numbered from the right end of the line).
    int GapWidth(int n) const;
};

class TvclbBaseLabel : public TvabsBase
{
public:
    using WidthFunction = std::function<int(const QString &)>;

    explicit TvclbBaseLabel(TvclbLabel *owner);

    bool AttivaBevel() const { return FAttivaBevel; }
    void SetAttivaBevel(bool value);
    bool HintAutomatico() const { return FHintAutomatico; }
    void SetHintAutomatico(bool value);
    bool TestoGiustificato() const { return FTestoGiustificato; }
    void SetTestoGiustificato(bool value);

    // Splits a text into lines of at most Width pixels as measured by `width`.
    static std::vector<TvclbLineObj> SplitLines(const QString &Text, int Width, const WidthFunction &width);
    // Draws one justified line at Rect's top-left with the label's font.
    void DrawJustifiedLine(QPainter &painter, const QRect &Rect, const TvclbLineObj &Line) const;
    void PaintBevel(QPainter &painter) const;
    void UpdateAutoHint();

private:
    TvclbLabel *Label() const;
    bool FAttivaBevel = false;
    bool FHintAutomatico = false;
    bool FTestoGiustificato = false;
};

class TvclbLabel : public QLabel, public IvabsControl
{
    Q_OBJECT
public:
    explicit TvclbLabel(QWidget *parent = nullptr);
    ~TvclbLabel() override;

    TvclbBaseLabel *aBase() const { return FaBase.get(); }
    TvabsBase *GetaBase() override { return FaBase.get(); }

    // The action whose text the label shows.
    QAction *Action() const { return FAction; }
    void SetAction(QAction *action);

    // Fits the height to the justified lines (the class library's AutoSize).
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool on);
    void AdjustBounds();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *e) override;

private:
    friend class TvclbBaseLabel;
    void DoDrawJustified(QPainter &painter, const QRect &rect);
    void OptionsChanged();
    int JustifiedHeight(int width) const;
    std::unique_ptr<TvclbBaseLabel> FaBase;
    QPointer<QAction> FAction;
    QMetaObject::Connection FActionConnection;
    bool FAutoSize = true;
    bool FAdjusting = false;
};
