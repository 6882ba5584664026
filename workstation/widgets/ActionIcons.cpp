/*
 * Chooses an icon for each of the main window's actions by its object name. On the first call
 * ActionIcon makes sure that the icon search paths hold the system's icon folders and that a theme
 * and a fallback theme are set. It then draws a small picture for the tools in DrawnIcon's table
 * and looks the name up in ThemeNames. A theme name gives the theme's icon, with the drawn picture
 * as its fallback; without a theme name the drawn picture is used, which is null for names in
 * neither table. ApplyActionIcons puts the result on every action under a window.
 */
#include "workstation/widgets/ActionIcons.h"

#include <QAction>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

namespace {

// Freedesktop icon names of the actions.
const QHash<QString, QString> &ThemeNames()
{
    // Built once, on first use. The keys are QAction object names, so an action whose objectName
    // changes loses its icon without notice; two actions share document-page-setup.
    static const QHash<QString, QString> names = {
        {QStringLiteral("ActionFileNew"), QStringLiteral("document-new")},
        {QStringLiteral("ActionFileOpen"), QStringLiteral("document-open")},
        {QStringLiteral("ActionFileClose"), QStringLiteral("window-close")},
        {QStringLiteral("ActionFileRevert"), QStringLiteral("document-revert")},
        {QStringLiteral("ActionFileSave"), QStringLiteral("document-save")},
        {QStringLiteral("ActionFileSaveAs"), QStringLiteral("document-save-as")},
        {QStringLiteral("ActionFileProperties"), QStringLiteral("document-properties")},
        {QStringLiteral("ActionFilePrint"), QStringLiteral("document-print")},
        {QStringLiteral("ActionFilePrintPreview"), QStringLiteral("document-print-preview")},
        {QStringLiteral("ActionFilePrinterSetup"), QStringLiteral("document-page-setup")},
        {QStringLiteral("ActionFileSendTo"), QStringLiteral("mail-send")},
        {QStringLiteral("ActionFileSettings"), QStringLiteral("preferences-system")},
        {QStringLiteral("ActionFileExit"), QStringLiteral("application-exit")},
        {QStringLiteral("ActionEditUndo"), QStringLiteral("edit-undo")},
        {QStringLiteral("ActionEditRedo"), QStringLiteral("edit-redo")},
        {QStringLiteral("ActionEditCut"), QStringLiteral("edit-cut")},
        {QStringLiteral("ActionEditCopy"), QStringLiteral("edit-copy")},
        {QStringLiteral("ActionEditPaste"), QStringLiteral("edit-paste")},
        {QStringLiteral("ActionEditDelete"), QStringLiteral("edit-delete")},
        {QStringLiteral("ActionEditSelectAll"), QStringLiteral("edit-select-all")},
        {QStringLiteral("ActionEditDeselect"), QStringLiteral("edit-clear")},
        {QStringLiteral("ActionImageRotCW"), QStringLiteral("object-rotate-right")},
        {QStringLiteral("ActionImageRotCCW"), QStringLiteral("object-rotate-left")},
        {QStringLiteral("ActionImageFlipHor"), QStringLiteral("object-flip-horizontal")},
        {QStringLiteral("ActionImageFlipVert"), QStringLiteral("object-flip-vertical")},
        {QStringLiteral("ActionImageResize"), QStringLiteral("image-x-generic")},
        {QStringLiteral("ActionViewZoomIn"), QStringLiteral("zoom-in")},
        {QStringLiteral("ActionViewZoomOut"), QStringLiteral("zoom-out")},
        {QStringLiteral("ActionViewZoomFit"), QStringLiteral("zoom-fit-best")},
        {QStringLiteral("ActionMouseInteractZoom"), QStringLiteral("edit-find")},
        {QStringLiteral("ActionMouseInteractTextTool"), QStringLiteral("insert-text")},
        {QStringLiteral("ActionFontBold"), QStringLiteral("format-text-bold")},
        {QStringLiteral("ActionFontItalic"), QStringLiteral("format-text-italic")},
        {QStringLiteral("ActionFontUnderline"), QStringLiteral("format-text-underline")},
        {QStringLiteral("ActionCameraConnect"), QStringLiteral("camera-photo")},
        {QStringLiteral("ActionCameraGetPicture"), QStringLiteral("media-record")},
        {QStringLiteral("ActionCameraViewFinder"), QStringLiteral("camera-video")},
        {QStringLiteral("ActionMaskReset"), QStringLiteral("view-refresh")},
        {QStringLiteral("ActionMaskLock"), QStringLiteral("changes-prevent")},
        {QStringLiteral("ActionCameraSetTime"), QStringLiteral("appointment-soon")},
        {QStringLiteral("ActionApplicationUpdate"), QStringLiteral("system-software-update")},
        {QStringLiteral("ActionCatModels"), QStringLiteral("address-book-new")},
        {QStringLiteral("ActionCatSetup"), QStringLiteral("preferences-desktop")},
        {QStringLiteral("ActionCatPrint"), QStringLiteral("printer-printing")},
        {QStringLiteral("ActionCatPageSettings"), QStringLiteral("document-page-setup")},
        {QStringLiteral("HelpContents1"), QStringLiteral("help-contents")},
        {QStringLiteral("HelpEMail"), QStringLiteral("mail-message-new")},
        {QStringLiteral("HelpAbout"), QStringLiteral("help-about")},
    };
    return names;
}

// The tools no icon theme names, drawn.
QIcon DrawnIcon(const QString &name)
{
    enum Kind { None, Move, Rect, Ellipse, Wand, Polygon, Lasso, Crop, Scanner, Mask } kind = None;
    static const QHash<QString, Kind> kinds = {
        {QStringLiteral("ActionMouseInteractSelectNone"), Move},
        {QStringLiteral("ActionMouseInteractSelect"), Rect},
        {QStringLiteral("ActionMouseInteractSelectCircle"), Ellipse},
        {QStringLiteral("ActionMouseInteractSelectMagicWand"), Wand},
        {QStringLiteral("ActionMouseInteractSelectPolygon"), Polygon},
        {QStringLiteral("ActionMouseInteractSelectLasso"), Lasso},
        {QStringLiteral("ActionImageCropSelection"), Crop},
        {QStringLiteral("ActionScannerAcquire"), Scanner},
        {QStringLiteral("ActionMaskShowForm"), Mask},
    };
    // Unknown names give None and so a null icon, which stays null unless ThemeNames has the name.
    kind = kinds.value(name, None);
    if (kind == None)
        return {};
    // All coordinates below lie in this transparent 48 by 48 square.
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x30, 0x30, 0x40);
    // Dashed outlines draw the selection shapes, solid strokes the rest.
    QPen solid(ink, 3);
    QPen dashed(ink, 3, Qt::DashLine);
    p.setPen(solid);
    switch (kind) {
    case Move: {
        p.drawLine(24, 6, 24, 42);
        p.drawLine(6, 24, 42, 24);
        // Each head's tip lies 4 pixels past the end of its cross line (2 against 6, 46 against
        // 42), with a 14-pixel base 9 pixels inward, so the filled triangle covers the line's end.
        for (const QPolygonF &head :
             {QPolygonF({QPointF(24, 2), QPointF(17, 11), QPointF(31, 11)}),
              QPolygonF({QPointF(24, 46), QPointF(17, 37), QPointF(31, 37)}),
              QPolygonF({QPointF(2, 24), QPointF(11, 17), QPointF(11, 31)}),
              QPolygonF({QPointF(46, 24), QPointF(37, 17), QPointF(37, 31)})}) {
            p.setBrush(ink);
            p.drawPolygon(head);
        }
        break;
    }
    case Rect:
        p.setPen(dashed);
        // A 34 by 26 rectangle from (7,11) leaves equal margins: 7 left and right, 11 top and
        // bottom.
        p.drawRect(7, 11, 34, 26);
        break;
    case Ellipse:
        p.setPen(dashed);
        p.drawEllipse(5, 10, 38, 28);
        break;
    case Wand:
        // A thick, round-capped handle runs from the lower left towards the centre, and short
        // coloured strokes sit near its tip.
        p.setPen(QPen(ink, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(8, 42, 30, 20);
        p.setPen(QPen(QColor(0xE0, 0xA0, 0x10), 3));
        for (const QLineF &ray : {QLineF(36, 6, 36, 14), QLineF(32, 10, 40, 10), QLineF(42, 16, 44, 18),
                                  QLineF(28, 4, 30, 6)})
            p.drawLine(ray);
        break;
    case Polygon:
        p.setPen(dashed);
        p.drawPolygon(QPolygonF({QPointF(8, 38), QPointF(14, 8), QPointF(40, 14), QPointF(34, 40)}));
        break;
    case Lasso: {
        p.setPen(dashed);
        QPainterPath loop;
        // Two cubic curves run from the top point (24,8) round to (26,30) and back, closing the
        // loop; the solid line then hangs from its bottom.
        loop.moveTo(24, 8);
        loop.cubicTo(44, 8, 44, 30, 26, 30);
        loop.cubicTo(8, 30, 4, 8, 24, 8);
        p.drawPath(loop);
        p.setPen(solid);
        p.drawLine(22, 30, 16, 44);
        break;
    }
    case Crop:
        // Two overlapping L shapes, one with its corner at lower left and one at upper right.
        p.drawPolyline(QPolygonF({QPointF(12, 4), QPointF(12, 36), QPointF(44, 36)}));
        p.drawPolyline(QPolygonF({QPointF(4, 12), QPointF(36, 12), QPointF(36, 44)}));
        break;
    case Scanner:
        p.setBrush(QColor(0xC8, 0xC8, 0xD0));
        // The strip (y 14 to 20) ends exactly where the rounded body (y 20 to 38) begins.
        p.drawRoundedRect(4, 20, 40, 18, 3, 3);
        p.setBrush(QColor(0x60, 0xA0, 0xE0));
        p.drawRect(8, 14, 32, 6);
        break;
    case Mask:
        p.setBrush(QColor(0xF0, 0xF0, 0xF0));
        // A filled light square with a dashed rectangle inside it; NoBrush keeps the inner one
        // unfilled.
        p.drawRect(6, 6, 36, 36);
        p.setPen(dashed);
        p.setBrush(Qt::NoBrush);
        p.drawRect(14, 16, 20, 16);
        break;
    case None:
        break;
    }
    p.end();
    return QIcon(pixmap);
}

void UseFallbackTheme()
{
    // A function-local static runs its initializer only once, even with several threads, so the
    // paths and theme names are set on the first call only; the bool gives it something to hold.
    static const bool once = [] {
        // Platforms without a desktop theme (offscreen, bare X servers) search no folders of their own.
        QStringList paths = QIcon::themeSearchPaths();
        // Split on ':' with empty parts dropped; when this is empty, the freedesktop default
        // folders /usr/local/share and /usr/share are used instead.
        QStringList dataDirs = QString::fromLocal8Bit(qgetenv("XDG_DATA_DIRS")).split(QLatin1Char(':'),
                                                                                     Qt::SkipEmptyParts);
        if (dataDirs.isEmpty())
            dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
        for (const QString &dir : dataDirs) {
            const QString icons = dir + QStringLiteral("/icons");
            // Only folders not already present are added, behind Qt's own, so the existing search
            // order is kept.
            if (!paths.contains(icons))
                paths << icons;
        }
        QIcon::setThemeSearchPaths(paths);
        // A fallback theme other than hicolor is kept; only none or hicolor is replaced.
        if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
            QIcon::setFallbackThemeName(QLatin1String(kFallbackIconTheme));
        // Without a desktop theme the fallback serves as the theme.
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
            QIcon::setThemeName(QLatin1String(kFallbackIconTheme));
        return true;
    }();
    (void)once;
}

}  // namespace

QIcon ActionIcon(const QString &actionName)
{
    // Must run before fromTheme, so that the search paths and themes are in place.
    UseFallbackTheme();
    const QIcon drawn = DrawnIcon(actionName);
    const QString themeName = ThemeNames().value(actionName);
    if (themeName.isEmpty())
        return drawn;
    // fromTheme returns drawn when no searched theme has the name: "ActionFileSave" asks for
    // "document-save" and gets a null icon if none has it.
    return QIcon::fromTheme(themeName, drawn);
}

void ApplyActionIcons(QWidget *window)
{
    // findChildren searches all descendants, so actions owned by any child object are included.
    for (QAction *action : window->findChildren<QAction *>()) {
        const QIcon icon = ActionIcon(action->objectName());
        if (icon.isNull())
            continue;
        // After the icon is set, an empty tool tip is filled from the text with its & markers
        // removed: "&Save" becomes "Save".
        action->setIcon(icon);
        // The bars show the icon; the text stays as the tool tip.
        if (action->toolTip().isEmpty())
            action->setToolTip(QString(action->text()).remove(QLatin1Char('&')));
    }
}
