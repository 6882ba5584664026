#pragma once
// Model pictures renamed or copied after their models' codes, in step with the catalogue's commits.
//
// A post names the picture by its new name at once, yet the file itself changes only once that post
// is committed: the moves are kept here while rows are posted, written to a journal just before the
// commit and carried out right after it. A start after a kill finds the journal and carries out the
// moves when their commit took place, or drops them when it did not, so the picture files and the
// catalogue agree whatever moment ended the program.
#include <QString>

#include <functional>
#include <vector>

namespace qzl::data {
class Transaction;
}

namespace qzl::catalogue {

class TFMainQZK;

// Copies a picture so that it reaches its name only complete (through a temporary "<to>.part");
// false, with nothing left under either name, when the copy could not be made.
bool CopyPictureFile(const QString &from, const QString &to);

// Where the journal lives: the data folder's "picture-moves.journal".
QString PictureMovesJournalPath();

class PictureMoves
{
public:
    explicit PictureMoves(TFMainQZK &main);
    ~PictureMoves();
    // The look-ups (names taken, pictures used by another model) read in `tx`, where the posts whose
    // moves are planned are made; by default the catalogue's shared transaction.
    void UseTransaction(data::Transaction &tx) { m_tx = &tx; }
    PictureMoves(const PictureMoves &) = delete;
    PictureMoves &operator=(const PictureMoves &) = delete;

    // The name (relative to the image folder) a picture of the model whose file-name base is `base`
    // takes: base + extension, else base + "[2]" + extension, "[3]" ..., the first one that no file,
    // no stored model and no planned move holds.
    QString FreeName(const QString &folder, const QString &base, const QString &extension) const;
    // Whether a picture of `relative` is there as the files will be once the planned moves are made.
    bool Exists(const QString &folder, const QString &relative) const;
    // Whether a model other than `modelId` names `relative` (rows posted but not committed count).
    bool UsedByAnother(const QString &relative, int modelId) const;

    // Plans the move of the picture `from` to `to` (both relative to `folder`) for model `modelId`:
    // a copy when `copy`, else a rename.
    void Plan(int modelId, const QString &folder, const QString &from, const QString &to, bool copy);
    // Forgets the last planned move (its post failed).
    void DropLast();
    // Forgets every planned move (the posts were rolled back).
    void Discard();
    bool Empty() const { return m_moves.empty(); }
    int Count() const { return int(m_moves.size()); }

    // Writes the journal, runs `commit`, carries out the moves and removes the journal. Returns false
    // when a move could not be made: its model then names its old picture again (committed).
    bool CommitWith(const std::function<void()> &commit);

    // Test seams: called after the journal is written, and after each move carried out (with its
    // number from 1), so that a test can end the process at these moments.
    std::function<void()> afterJournal;
    std::function<void(int done)> afterMove;

    // At the start of the catalogue: carries out or drops the moves of a journal left by a program
    // that ended between its commit and its moves.
    static void Recover(TFMainQZK &main);

    struct Move
    {
        bool copy = false;
        int modelId = 0;
        QString storedFrom, storedTo; // as the row names them
        QString from, to;             // full paths
    };

private:
    static bool Apply(TFMainQZK &main, const std::vector<Move> &moves,
                      const std::function<void(int)> &afterMove);

    TFMainQZK &m_main;
    data::Transaction *m_tx = nullptr;
    std::vector<Move> m_moves;
};

} // namespace qzl::catalogue
