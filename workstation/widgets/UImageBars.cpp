/*
 * A swatch button that holds one colour: the constructor paints its icon, a click opens the colour
 * dialog through Pick, and SetColor stores, repaints and signals only on a real change.
 */
#include "workstation/widgets/UImageBars.h"

#include "base/Guard.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

TColorCombo::TColorCombo(const QColor &colour, QWidget *parent) : QToolButton(parent), m_colour(colour)
{
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    Paint();
    qzl::guardedConnect(this, &QToolButton::clicked, this, [this] { Pick(); });
}

void TColorCombo::SetColor(const QColor &colour)
{
    // Only RGB is compared, so a colour that differs in alpha alone is neither stored nor
    // signalled.
    if (colour.rgb() == m_colour.rgb())
        return;
    m_colour = colour;
    Paint();
    emit colorChanged(m_colour);
}

void TColorCombo::Pick()
{
    const QColor chosen = QColorDialog::getColor(m_colour, this);
    // A cancelled dialog gives an invalid colour, which keeps the current one.
    if (chosen.isValid())
        SetColor(chosen);
}

void TColorCombo::Paint()
{
    QPixmap swatch(24, 16);
    swatch.fill(m_colour);
    QPainter p(&swatch);
    p.setPen(Qt::black);
    p.drawRect(0, 0, 23, 15);
    p.end();
    setIcon(QIcon(swatch));
}
