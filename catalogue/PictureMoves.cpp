/*
 * Plans renames and copies of model pictures while rows are edited, and makes them only after the
 * database commit. A JSON journal on disk covers the gap between the two, so that a run killed
 * after the commit can be finished at the next start. Plan keeps both the folder-relative names
 * stored in MODELS and the absolute paths. Exists and FreeName treat planned moves as if they were
 * already made. CommitWith writes the journal, commits, applies the moves and removes the journal.
 * Apply puts a row back when its move fails, and Recover reads the database to decide whether a
 * journalled commit took place.
 */
#include "catalogue/PictureMoves.h"

#include "catalogue/ModelsEditorCore.h"
#include "catalogue/UMainQZK.h"
#include "catalogue/USettingsQZK.h"

#include "base/AtomicFile.h"
#include "base/DebugLog.h"
#include "base/Folders.h"
#include "platform/data/Query.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qzl::catalogue {

namespace {

// Planned paths and looked-up paths both go through this, so that they compare as equal strings.
QString cleanPath(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

QByteArray journalBytes(const std::vector<PictureMoves::Move> &moves)
{
    QJsonArray list;
    for (const PictureMoves::Move &m : moves)
        list.append(
            QJsonObject{{QStringLiteral("kind"), m.copy ? QStringLiteral("copy") : QStringLiteral("rename")},
                        {QStringLiteral("model"), m.modelId},
                        {QStringLiteral("storedFrom"), m.storedFrom},
                        {QStringLiteral("storedTo"), m.storedTo},
                        {QStringLiteral("from"), m.from},
                        {QStringLiteral("to"), m.to}});
    return QJsonDocument(QJsonObject{{QStringLiteral("moves"), list}}).toJson();
}

std::vector<PictureMoves::Move> readJournal(const QByteArray &bytes)
{
    std::vector<PictureMoves::Move> moves;
    // Unparsable bytes yield an empty object and so no moves.
    const QJsonArray list = QJsonDocument::fromJson(bytes).object().value(QStringLiteral("moves")).toArray();
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        PictureMoves::Move m;
        m.copy = o.value(QStringLiteral("kind")).toString() == QLatin1String("copy");
        m.modelId = o.value(QStringLiteral("model")).toInt();
        m.storedFrom = o.value(QStringLiteral("storedFrom")).toString();
        m.storedTo = o.value(QStringLiteral("storedTo")).toString();
        m.from = o.value(QStringLiteral("from")).toString();
        m.to = o.value(QStringLiteral("to")).toString();
        // Entries without a model ID or without either full path are skipped.
        if (m.modelId != 0 && !m.from.isEmpty() && !m.to.isEmpty())
            moves.push_back(m);
    }
    return moves;
}

} // namespace

bool CopyPictureFile(const QString &from, const QString &to)
{
    // Copying under a ".part" name and then renaming means `to` only appears as a whole file; a
    // leftover ".part" from an earlier attempt is removed first.
    const QString part = to + QStringLiteral(".part");
    QFile::remove(part);
    if (!QFile::copy(from, part))
        return false;
    // QFile::rename does not overwrite, so an existing `to` fails here, and the partial copy is
    // removed.
    if (!QFile::rename(part, to)) {
        QFile::remove(part);
        return false;
    }
    return true;
}

namespace {

// Whether `path` names something strictly inside `folder` once "." and ".." are resolved.
bool insidePictureFolder(const QString &path, const QString &folder)
{
    // Relative paths never count as inside.
    if (folder.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    // The trailing "/" keeps a sibling such as "img2" from matching the folder "img", and keeps
    // the folder itself from counting as inside.
    const QString f = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) + QLatin1Char('/');
    return QDir::cleanPath(path).startsWith(f);
}

QVariant storedPicture(data::Database &db, int modelId)
{
    data::Sql q(db);
    q.setSql(QStringLiteral("select FILE_PATH_IMAGE from MODELS where ID = :ID"));
    q.setParam(QStringLiteral("ID"), modelId);
    q.execute();
    // A missing row reads as a null variant, whose string is empty.
    return q.hasRow() ? q.value(QStringLiteral("FILE_PATH_IMAGE")) : QVariant();
}

} // namespace

QString PictureMovesJournalPath()
{
    return dataPath(QStringLiteral("picture-moves.journal"));
}

PictureMoves::PictureMoves(TFMainQZK &main) : m_main(main) {}

PictureMoves::~PictureMoves() = default;

bool PictureMoves::Exists(const QString &folder, const QString &relative) const
{
    const QString path = cleanPath(ImagePathOf(folder, relative));
    // Walks the plan from the latest move back, so later moves decide over earlier ones. A move to
    // the path means the file will be there, and a rename away from it means it will be gone;
    // otherwise the disk decides.
    for (auto it = m_moves.rbegin(); it != m_moves.rend(); ++it) {
        if (it->to == path)
            return true;
        if (!it->copy && it->from == path)
            return false;
    }
    return QFileInfo(path).isFile();
}

bool PictureMoves::UsedByAnother(const QString &relative, int modelId) const
{
    data::Sql q(m_main.IBDatabase);
    // With a transaction set, the count sees that transaction's uncommitted rows.
    if (m_tx)
        q.setTransaction(*m_tx);
    q.setSql(QStringLiteral("select count(*) as N from MODELS where FILE_PATH_IMAGE = :F and ID <> :ID"));
    q.setParam(QStringLiteral("F"), relative);
    q.setParam(QStringLiteral("ID"), modelId);
    q.execute();
    return q.value(QStringLiteral("N")).toInt() > 0;
}

QString PictureMoves::FreeName(const QString &folder, const QString &base, const QString &extension) const
{
    data::Sql named(m_main.IBDatabase);
    if (m_tx)
        named.setTransaction(*m_tx);
    named.setSql(QStringLiteral("select count(*) as N from MODELS where FILE_PATH_IMAGE = :F"));
    // A name that a row names, even one whose file is missing, is never given to another picture:
    // after a kill, a row naming a new name is the proof that the move's commit took place.
    auto taken = [&](const QString &name) {
        // A name is taken when its file exists, when a planned move starts or ends there (so a
        // name a rename is about to free is not reused), or when a row names it.
        const QString path = cleanPath(ImagePathOf(folder, name));
        if (QFileInfo::exists(path))
            return true;
        for (const Move &m : m_moves)
            if (m.to == path || m.from == path)
                return true;
        named.setParam(QStringLiteral("F"), name);
        named.execute();
        return named.value(QStringLiteral("N")).toInt() > 0;
    };
    QString name = base + extension;
    // Example: base "A1" and extension ".jpg" try "A1.jpg", then "A1[2].jpg", "A1[3].jpg" and so
    // on until one is free.
    for (int n = 2; taken(name); ++n)
        name = base + QLatin1Char('[') + QString::number(n) + QLatin1Char(']') + extension;
    return name;
}

void PictureMoves::Plan(int modelId, const QString &folder, const QString &from, const QString &to, bool copy)
{
    // The stored names serve the revert in Apply and the commit test in Recover; the full paths
    // serve the file operations.
    m_moves.push_back(
        {copy, modelId, from, to, cleanPath(ImagePathOf(folder, from)), cleanPath(ImagePathOf(folder, to))});
}

void PictureMoves::DropLast()
{
    if (!m_moves.empty())
        m_moves.pop_back();
}

void PictureMoves::Discard()
{
    m_moves.clear();
}

bool PictureMoves::CommitWith(const std::function<void()> &commit)
{
    // Without planned moves no journal is written and the commit runs alone.
    if (m_moves.empty()) {
        commit();
        return true;
    }
    const QString journal = PictureMovesJournalPath();
    const QString failure = writeFileAtomically(journal, journalBytes(m_moves));
    // A journal that cannot be written is only logged and the commit still goes ahead, so a kill
    // after it leaves the moves unmade.
    if (!failure.isEmpty())
        debugLog(QStringLiteral("Picture moves: the journal %1 cannot be written: %2").arg(journal, failure));
    if (afterJournal)
        afterJournal();
    try {
        commit();
    } catch (...) {
        // Nothing was committed: the files stay as they are.
        QFile::remove(journal);
        // The plan is dropped as well, so a later commit does not make moves for rows that were
        // never committed.
        m_moves.clear();
        throw;
    }
    // The plan is emptied before the moves run, so this object makes them at most once.
    const std::vector<Move> moves = std::exchange(m_moves, {});
    const bool done = Apply(m_main, moves, afterMove);
    QFile::remove(journal);
    return done;
}

bool PictureMoves::Apply(TFMainQZK &main, const std::vector<Move> &moves,
                         const std::function<void(int)> &afterMove)
{
    bool allDone = true;
    bool reverted = false;
    int n = 0;
    for (const Move &m : moves) {
        ++n;
        // A target never existed before its move, so one that is there was made by this move.
        if (QFileInfo::exists(m.to)) {
            // A move that is skipped still reports its 1-based position.
            if (afterMove)
                afterMove(n);
            continue;
        }
        // A missing source counts as a failure, just like a failed copy or rename.
        const bool done = QFileInfo(m.from).isFile() &&
                          (m.copy ? CopyPictureFile(m.from, m.to) : QFile::rename(m.from, m.to));
        if (!done) {
            // The row goes back to the picture it had, so that it names a file that is there.
            allDone = false;
            debugLog(QStringLiteral("Picture moves: %1 cannot be %2 to %3")
                         .arg(m.from, m.copy ? QStringLiteral("copied") : QStringLiteral("renamed"), m.to));
            // The row is reverted only when its old file is still there; otherwise it keeps the
            // new name.
            if (QFileInfo(m.from).isFile()) {
                data::Sql back(main.IBDatabase);
                // The condition on the new name leaves alone a row whose picture has changed
                // since.
                back.setSql(QStringLiteral("update MODELS set FILE_PATH_IMAGE = :F where ID = :ID and "
                                           "FILE_PATH_IMAGE = :T"));
                back.setParam(QStringLiteral("F"), m.storedFrom);
                back.setParam(QStringLiteral("ID"), m.modelId);
                back.setParam(QStringLiteral("T"), m.storedTo);
                back.execute();
                reverted = true;
            }
        }
        if (afterMove)
            afterMove(n);
    }
    // One commit with retaining covers every revert.
    if (reverted)
        main.CommitRetaining();
    // False when any move failed, even though its row was reverted.
    return allDone;
}

void PictureMoves::Recover(TFMainQZK &main)
{
    const QString journal = PictureMovesJournalPath();
    if (!QFileInfo::exists(journal))
        return;
    QFile file(journal);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const std::vector<Move> journalled = readJournal(file.readAll());
    file.close();
    // The commit took place when a row names the new name of one of its moves: before it, no row
    // named any of them.
    bool committed = false;
    // A single row naming the new name is enough to show the commit happened.
    for (const Move &m : journalled) {
        if (storedPicture(main.IBDatabase, m.modelId).toString() == m.storedTo) {
            committed = true;
            break;
        }
    }
    // The journal names full paths: only moves with both ends inside the picture folder are ours to make
    // (as when they were planned); a journal that names another file is no reason to rename or copy it.
    const QString folder = main.CatalogueSettings ? main.CatalogueSettings->GetDefaultImagePath() : QString();
    // Without settings the folder is empty, so every move is dropped.
    std::vector<Move> moves;
    for (const Move &m : journalled) {
        if (insidePictureFolder(m.from, folder) && insidePictureFolder(m.to, folder))
            moves.push_back(m);
        else
            debugLog(
                QStringLiteral("Picture moves: %1 to %2 of an interrupted run dropped: outside the picture "
                               "folder %3")
                    .arg(m.from, m.to, folder));
    }
    // Without the commit the moves are dropped: the files stay as they are and the rows still name
    // the old names.
    if (committed)
        Apply(main, moves, {});
    // The count is that of moves inside the folder, whether they were made or dropped.
    debugLog(QStringLiteral("Picture moves: %1 moves of an interrupted run %2")
                 .arg(moves.size())
                 .arg(committed ? QStringLiteral("completed") : QStringLiteral("dropped")));
    // The journal is removed in both cases, so an interrupted run is recovered only once.
    QFile::remove(journal);
}

} // namespace qzl::catalogue
