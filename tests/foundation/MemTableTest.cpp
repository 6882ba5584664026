// The memory table and its data source: order, filter, range, master link, bookmarks, events,
// structure copy and the table model.
#include "base/Guard.h"
#include "foundation/nbDataSource.h"
#include "foundation/nbMemTable.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Five records: two "anna" rows (ages 41 and 19), "Rome" beside "rome", and two ages of 30. These
// let sort order, case sensitivity and duplicate keys be told apart.
struct People
{
    TnbmtMemTable t;
    TField *name, *city, *age;
    People()
    {
        // Fields are added before Open; the returned TField pointers then read and write whichever
        // record is current.
        name = t.AddField("NAME", ftString, 20);
        city = t.AddField("CITY", ftString, 20);
        age = t.AddField("AGE", ftInteger);
        t.Open();
        add("carl", "Rome", 30);
        add("anna", "Milan", 41);
        add("Bea", "rome", 25);
        add("anna", "Milan", 19);
        add("dino", "Turin", 30);
    }
    void add(const char *n, const char *c, int a)
    {
        // Append starts a new record, the setters fill it and Post stores it; add leaves the table
        // in insert state if Post throws.
        t.Append();
        name->SetAsString(n);
        city->SetAsString(c);
        age->SetAsInteger(a);
        t.Post();
    }
    // Walks from First to Eof in the table's current order, with any filter, range or master link
    // applied, joining name and age, e.g. "anna41".
    QStringList names()
    {
        QStringList out;
        for (t.First(); !t.Eof(); t.Next())
            out << name->AsString() + QString::number(age->AsInteger());
        return out;
    }
};

}  // namespace

TEST(MemTable, SortsByFieldListsAndIndexes)
{
    People p;
    // For example, "CITY;NAME;AGE" case-insensitive gives Milan (anna19, anna41), then Rome/rome
    // (Bea25 before carl30), then Turin. "AGE;NAME" descending puts the two 30s as dino before
    // carl.
    struct Case
    {
        const char *fields;
        TIndexOptions options;
        QStringList expected;
    } cases[] = {
        {"", 0, {"carl30", "anna41", "Bea25", "anna19", "dino30"}},          // insertion order
        {"NAME;AGE", 0, {"Bea25", "anna19", "anna41", "carl30", "dino30"}},  // case-sensitive: upper first
        {"NAME;AGE", ixCaseInsensitive, {"anna19", "anna41", "Bea25", "carl30", "dino30"}},
        {"AGE;NAME", ixDescending, {"anna41", "dino30", "carl30", "Bea25", "anna19"}},
        {"CITY;NAME;AGE", ixCaseInsensitive, {"anna19", "anna41", "Bea25", "carl30", "dino30"}},
    };
    for (const Case &c : cases) {
        p.t.SortOn(c.fields, c.options);
        EXPECT_EQ(p.names(), c.expected) << c.fields;
    }
    // A named index made current with SetIndexName orders the records just as SortOn does.
    p.t.AddIndex("ByAge", "AGE", ixDescending);
    p.t.SetIndexName("ByAge");
    EXPECT_EQ(p.names().first(), "anna41");
    // An unknown field name in the list raises EDatabaseError.
    EXPECT_THROW(p.t.SortOn("NAME;NOPE"), EDatabaseError);
    // a unique index refuses a duplicate key
    p.t.AddIndex("U", "NAME;AGE", ixUnique);
    // anna/19 already exists, so the Post inside add throws and leaves the new record pending;
    // Cancel drops it.
    EXPECT_THROW(p.add("anna", "X", 19), EDatabaseError);
    p.t.Cancel();
}

TEST(MemTable, FilterRangeMasterLinkAndBookmarks)
{
    People p;
    // The callback reads the fields of the record being tested; only ages of 30 or more pass,
    // still in insertion order.
    p.t.OnFilterRecord = [&](TnbmtMemTable *, bool &accept) { accept = p.age->AsInteger() >= 30; };
    p.t.SetFiltered(true);
    EXPECT_EQ(p.names(), QStringList({"carl30", "anna41", "dino30"}));
    p.t.SetFiltered(false);

    // The range applies to the current order, AGE, and includes both ends: 25 to 30 keeps Bea25,
    // carl30 and dino30.
    p.t.SortOn("AGE");
    p.t.SetRange({25}, {30});
    EXPECT_EQ(p.names(), QStringList({"Bea25", "carl30", "dino30"}));
    p.t.CancelRange();
    EXPECT_EQ(p.t.RecordCount(), 5);

    // master-detail: the detail shows the records of the master's current city
    TnbmtMemTable cities;
    TField *cname = cities.AddField("CITY", ftString, 20);
    cities.Open();
    for (const char *c : {"Milan", "Turin"}) {
        cities.Append();
        cname->SetAsString(c);
        cities.Post();
    }
    p.t.SortOn("");
    // Insertion order is restored first; the detail then follows the master's current record, so
    // moving cities to Turin refreshes it without further calls.
    p.t.SetMasterLink(&cities, "CITY", "CITY");
    cities.First();
    EXPECT_EQ(p.names(), QStringList({"anna41", "anna19"}));
    cities.Next();
    EXPECT_EQ(p.names(), QStringList({"dino30"}));
    p.t.SetMasterLinkActive(false);
    EXPECT_EQ(p.t.RecordCount(), 5);

    // bookmarks survive a change of order; a deleted record's bookmark is no longer valid
    p.t.SortOn("AGE");
    // Locate makes carl30 current. The bookmark names the record, not its position: in NAME
    // descending order dino comes first, so carl is RecNo 2, counted from 1.
    p.t.Locate("NAME;AGE", {"carl", 30});
    const auto mark = p.t.GetBookmark();
    p.t.SortOn("NAME", ixDescending);
    p.t.First();
    p.t.GotoBookmark(mark);
    EXPECT_EQ(p.name->AsString(), "carl");
    EXPECT_EQ(p.t.RecNo(), 2);
    // Deleting the bookmarked record makes its bookmark invalid, and going to it throws.
    p.t.Delete();
    EXPECT_FALSE(p.t.BookmarkValid(mark));
    EXPECT_THROW(p.t.GotoBookmark(mark), EDatabaseError);
    EXPECT_EQ(p.t.RecordCount(), 4);
}

TEST(MemTable, EventsCalculatedFieldsAndEditing)
{
    TnbmtMemTable t;
    // The auto-increment field numbers records from 1 in the order they are posted.
    TField *id = t.AddField("ID", ftAutoInc);
    // Size 4 and required: longer text is cut, and an empty value makes Post throw.
    TField *a = t.AddField("A", ftString, 4, true);
    // A calculated field is filled only by OnCalcFields and cannot be set directly.
    TField *len = t.AddField("LEN", ftInteger, 0, false, fkCalculated);
    QStringList log;
    t.AfterOpen = [&](TnbmtMemTable *) { log << "open"; };
    t.OnNewRecord = [&](TnbmtMemTable *) {
        log << "new";
        a->SetAsString("dflt");
    };
    t.BeforePost = [&](TnbmtMemTable *) { log << "post:" + a->AsString(); };
    t.OnCalcFields = [&](TnbmtMemTable *) { len->SetAsInteger(a->AsString().size()); };
    int scrolls = 0;
    t.AfterScroll = [&](TnbmtMemTable *) { ++scrolls; };
    t.Open();
    t.Append();
    a->SetAsString("abcdef");  // cut to the field's size
    t.Post();
    t.Append();
    a->Clear();
    EXPECT_THROW(t.Post(), EDatabaseError);  // required
    a->SetAsString("xy");
    t.Post();
    // BeforePost runs before the required check, so the failed Post still logs "post:" with an
    // empty value; "dflt" from OnNewRecord is overwritten each time.
    EXPECT_EQ(log, QStringList({"open", "new", "post:abcd", "new", "post:", "post:xy"}));
    t.First();
    EXPECT_EQ(id->AsInteger(), 1);
    EXPECT_EQ(len->AsInteger(), 4);
    t.Next();
    EXPECT_EQ(id->AsInteger(), 2);
    EXPECT_EQ(len->AsInteger(), 2);
    EXPECT_GE(scrolls, 2);
    EXPECT_THROW(len->SetAsInteger(1), EDatabaseError);  // not in edit mode

    t.Edit();
    a->SetAsString("zz9");
    // Cancel drops the edit, so the stored "xy" comes back.
    t.Cancel();
    EXPECT_EQ(a->AsString(), "xy");
    // A read-only field refuses values even in edit mode.
    a->ReadOnly = true;
    t.Edit();
    EXPECT_THROW(a->SetAsString("q"), EDatabaseError);
    t.Cancel();
    EXPECT_THROW(id->SetAsInteger(5), EDatabaseError);  // browsing, not editing
    struct Bad
    {
        TFieldType type;
        const char *text;
    } bad[] = {{ftInteger, "12a"},
               {ftFloat, "1..2"},
               {ftDate, "31/02/2020"},
               {ftBoolean, "maybe"},
               {ftSmallint, "40000"}};
    // Each text is invalid for its type (no 31 February, 40000 beyond a small integer) and must
    // throw; an empty string sets the field to null instead.
    for (const Bad &b : bad) {
        TnbmtMemTable u;
        TField *f = u.AddField("F", b.type);
        u.Open();
        u.Append();
        EXPECT_ANY_THROW(f->SetAsString(b.text)) << b.text;
        f->SetAsString("");
        EXPECT_TRUE(f->IsNull());
    }
}

TEST(MemTable, StructureCopyAndAppendFrom)
{
    People p;
    p.name->DisplayLabel = "Name";
    p.age->Visible = false;
    p.t.AddIndex("ByName", "NAME", ixCaseInsensitive);
    TnbmtMemTable copy;
    // The copy takes field definitions, labels, visibility and index definitions, but is left
    // closed and, once opened, empty.
    copy.CreateTableAs(p.t);
    EXPECT_FALSE(copy.Active());
    ASSERT_EQ(copy.FieldCount(), 3);
    EXPECT_EQ(copy.Fields(0)->DisplayName(), "Name");
    EXPECT_FALSE(copy.Fields(2)->Visible);
    ASSERT_EQ(copy.IndexDefs().size(), 1u);
    copy.Open();
    EXPECT_TRUE(copy.IsEmpty());

    TnbmtMemTable other;
    TField *age = other.AddField("age", ftInteger);
    other.AddField("EXTRA", ftString, 3);
    other.Open();
    p.t.SetRecNo(3);
    // Fields match by name regardless of case, so "age" takes AGE values and EXTRA, absent in the
    // source, stays null; all 5 records are copied, and the source is back on record 3 afterwards.
    EXPECT_EQ(other.AppendFrom(p.t), 5);
    EXPECT_EQ(p.t.RecNo(), 3);
    other.SortOn("AGE");
    other.First();
    EXPECT_EQ(age->AsInteger(), 19);
    EXPECT_TRUE(other.FieldByName("EXTRA")->IsNull());
}

TEST(MemTable, DataSourceModelFollowsTheTable)
{
    People p;
    p.city->Visible = false;
    p.name->DisplayLabel = "Name";
    TnbdsDataSource ds;
    EXPECT_EQ(ds.aBase()->About(), "3.4.2005.398");
    ds.SetDataSet(&p.t);
    // CITY is hidden, so three fields give two columns; the header uses DisplayLabel and falls
    // back to the field name.
    ASSERT_EQ(ds.columnCount(), 2);
    EXPECT_EQ(ds.headerData(0, Qt::Horizontal).toString(), "Name");
    EXPECT_EQ(ds.headerData(1, Qt::Horizontal).toString(), "AGE");
    EXPECT_EQ(ds.rowCount(), 5);
    // Rows follow the table order, here insertion order, so row 1 is anna.
    EXPECT_EQ(ds.data(ds.index(1, 0)).toString(), "anna");

    QSignalSpy resets(&ds, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&ds, &TnbdsDataSource::DataChange);
    // Re-sorting the table resets the model, and row 0 becomes the youngest record.
    p.t.SortOn("AGE");
    EXPECT_GE(resets.count(), 1);
    EXPECT_EQ(ds.data(ds.index(0, 1)).toString(), "19");

    // editing through the model writes the record
    EXPECT_TRUE(ds.setData(ds.index(0, 1), "99"));
    // At 99 the edited record is now the oldest, so in AGE order it moves to the last row.
    EXPECT_EQ(ds.data(ds.index(4, 1)).toString(), "99");
    EXPECT_GE(changes.count(), 1);
    QString error;
    // A bad value makes setData return false; the error reaches the exception handler instead of
    // being thrown, and the table is left browsing.
    auto old = qzl::setExceptionHandler([&](const QString &m) { error = m; });
    EXPECT_FALSE(ds.setData(ds.index(0, 1), "x"));
    qzl::setExceptionHandler(old);
    EXPECT_EQ(error, "'x' is not a valid integer value");
    EXPECT_EQ(p.t.State(), dsBrowse);

    // while controls are disabled nothing is announced; enabling announces once
    resets.clear();
    p.t.DisableControls();
    p.add("zed", "Bari", 1);
    p.add("zoe", "Bari", 2);
    EXPECT_EQ(resets.count(), 0);
    p.t.EnableControls();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(ds.rowCount(), 7);

    // Model rows count from 0 and RecNo from 1, so row 2 is record 3.
    ds.SetCurrentRow(2);
    EXPECT_EQ(p.t.RecNo(), 3);
    EXPECT_EQ(ds.CurrentRow(), 2);
    ds.SetEnabled(false);
    // A disabled data source reports no rows.
    EXPECT_EQ(ds.rowCount(), 0);
}
