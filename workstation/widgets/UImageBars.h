#pragma once
// The colour items of the image tool bars: a swatch button that opens the colour dialog, with a
// custom-colour choice.
#include <QColor>
#include <QToolButton>

class TColorCombo : public QToolButton
{
    Q_OBJECT
public:
    explicit TColorCombo(const QColor &colour, QWidget *parent = nullptr);
    QColor Color() const { return m_colour; }
    // Emits colorChanged when the colour differs.
    void SetColor(const QColor &colour);

signals:
    void colorChanged(const QColor &colour);

private:
    void Pick();
    void Paint();
    QColor m_colour;
};
