/*
 * Works out whether masks, detail kinds, families, groups and subgroups may be deleted, and
 * installs those rules on the open catalogue. Each *InUseText function gathers, through column(),
 * the rows that still refer to the record. It returns an empty text when none do, or else a
 * refusal that names the record by its description and lists at most ten of the referring names.
 * CatalogueOpened runs once the catalogue is open. It first finishes the picture work left from an
 * earlier run, then registers delete checks that throw data::Error carrying the refusal text.
 */
#include "catalogue/CatalogueRules.h"

#include "catalogue/CatalogueEditorStrings.h"
#include "catalogue/ModelsEditorCore.h"
#include "catalogue/PictureMoves.h"
#include "catalogue/UMainQZK.h"

#include "base/ResStr.h"
#include "platform/data/Error.h"
#include "platform/data/Query.h"

#include <QStringList>

namespace qzl::catalogue {

namespace {

// The values of the first column of a query with one parameter :ID, in order.
QStringList column(data::Database &db, const QString &sql, int id)
{
    // Each call prepares and opens a query of its own, with the id bound as the parameter :ID
    // rather than written into the SQL.
    data::Query q(db);
    q.setSql(sql);
    q.setParam(QStringLiteral("ID"), id);
    q.open();
    QStringList out;
    // recNo() counts rows from 1, so recNo() - 1 is the row index that rowValue expects; values
    // are trimmed of the blanks that fixed-width columns keep.
    for (q.first(); !q.eof(); q.next())
        out << q.rowValue(q.recNo() - 1, 0).toString().trimmed();
    return out;
}

// "3: A, B, C" with at most ten names, then an ellipsis.
QString someNames(const QStringList &names)
{
    // For twelve names the text is "A, B, C, D, E, F, G, H, I, J, …"; the count itself comes from
    // the caller's rsInUseModels or rsInUsePageSettings text.
    QString text = QStringList(names.mid(0, 10)).join(QStringLiteral(", "));
    if (names.size() > 10)
        text += QStringLiteral(", \u2026");
    return text;
}

QString oneValue(data::Database &db, const QString &sql, int id)
{
    const QStringList values = column(db, sql, id);
    // No row, for example an id whose record is already gone, gives an empty text, so the refusal
    // would show "".
    return values.isEmpty() ? QString() : values.first();
}

} // namespace

QString MaskInUseText(data::Database &db, int maskId)
{
    const QStringList models =
        column(db, QStringLiteral("select MODEL from MODELS where ID_MASK = :ID order by MODEL"), maskId);
    const QStringList pages = column(
        db, QStringLiteral("select PAGE_NAME from PAGE_SETTINGS where ID_MASK = :ID order by PAGE_NAME"),
        maskId);
    // Neither models nor page settings use the mask, so the empty text lets the delete go on.
    if (models.isEmpty() && pages.isEmpty())
        return QString();
    QStringList lines{
        resStr(rsMaskInUse)
            .arg(oneValue(db, QStringLiteral("select DESCR from MASKS where ID = :ID"), maskId))};
    // A line is added only for each kind of user that was found, so a mask used only by page
    // settings gets no models line.
    if (!models.isEmpty())
        lines << resStr(rsInUseModels).arg(models.size()).arg(someNames(models));
    if (!pages.isEmpty())
        lines << resStr(rsInUsePageSettings).arg(pages.size()).arg(someNames(pages));
    return lines.join(QLatin1Char('\n'));
}

QString SpecInUseText(data::Database &db, int specId)
{
    // distinct lists a model only once, however many of its detail rows use this kind.
    const QStringList models =
        column(db,
               QStringLiteral("select distinct M.MODEL from MODELS_SPECS S join MODELS M "
                              "on M.ID = S.ID_MODEL where S.ID_SPEC = :ID order by M.MODEL"),
               specId);
    if (models.isEmpty())
        return QString();
    return resStr(rsSpecInUse)
               .arg(oneValue(db, QStringLiteral("select DESCRIPTION from SPECS where ID = :ID"), specId)) +
           QLatin1Char('\n') + resStr(rsInUseModels).arg(models.size()).arg(someNames(models));
}

QString FamilyInUseText(data::Database &db, const QString &table, int id)
{
    // A family's delete takes its groups and their subgroups along (cascade), a group's its subgroups.
    const QString groups = QStringLiteral("select ID from GROUPS where ID_FAMILY = :ID");
    const QString subgroupsOfFamily =
        QStringLiteral("select S.ID from SUBGROUPS S join GROUPS G on G.ID = S.ID_GROUP where G.ID_FAMILY = :ID");
    const QString subgroupsOfGroup = QStringLiteral("select ID from SUBGROUPS where ID_GROUP = :ID");
    QString where, describe;
    int message = 0;
    // For a family with ID 5, a model blocks the delete when its ID_FAMILY is 5, its group is one
    // of family 5's groups, or its subgroup belongs to one of those groups.
    if (table == QLatin1String("FAMILIES")) {
        where = QStringLiteral("ID_FAMILY = :ID or ID_GROUP in (%1) or ID_SUBGROUP in (%2)").arg(groups, subgroupsOfFamily);
        describe = QStringLiteral("select DESCRIPTION from FAMILIES where ID = :ID");
        message = rsFamilyInUse;
    } else if (table == QLatin1String("GROUPS")) {
        where = QStringLiteral("ID_GROUP = :ID or ID_SUBGROUP in (%1)").arg(subgroupsOfGroup);
        describe = QStringLiteral("select DESCRIPTION from GROUPS where ID = :ID");
        message = rsGroupInUse;
    } else if (table == QLatin1String("SUBGROUPS")) {
        where = QStringLiteral("ID_SUBGROUP = :ID");
        describe = QStringLiteral("select DESCRIPTION from SUBGROUPS where ID = :ID");
        message = rsSubGroupInUse;
    } else {
        // Any other table name gives no refusal.
        return QString();
    }
    const QStringList models =
        column(db, QStringLiteral("select MODEL from MODELS where %1 order by MODEL").arg(where), id);
    if (models.isEmpty())
        return QString();
    return resStr(message).arg(oneValue(db, describe, id)) + QLatin1Char('\n') +
           resStr(rsInUseModels).arg(models.size()).arg(someNames(models));
}

void CatalogueOpened(TFMainQZK &main)
{
    // The picture recovery and cleanup run before any delete check is installed.
    PictureMoves::Recover(main);
    DropLeftNewModelPictures(main);
    data::Database &db = main.IBDatabase;
    // Every window that deletes masks or detail kinds (the masks tool window, the editors) goes
    // through these.
    db.setDeleteCheck(QStringLiteral("MASKS"), [&db](const QVariant &id) {
        const QString refused = MaskInUseText(db, id.toInt());
        if (!refused.isEmpty())
            throw data::Error(refused);
    });
    db.setDeleteCheck(QStringLiteral("SPECS"), [&db](const QVariant &id) {
        const QString refused = SpecInUseText(db, id.toInt());
        if (!refused.isEmpty())
            throw data::Error(refused);
    });
    // One check is installed per table; each captures its own table name by value, so
    // FamilyInUseText gets the right table when the check runs later.
    for (const QString &table : {QStringLiteral("FAMILIES"), QStringLiteral("GROUPS"), QStringLiteral("SUBGROUPS")})
        db.setDeleteCheck(table, [&db, table](const QVariant &id) {
            const QString refused = FamilyInUseText(db, table, id.toInt());
            if (!refused.isEmpty())
                throw data::Error(refused);
        });
}

} // namespace qzl::catalogue
