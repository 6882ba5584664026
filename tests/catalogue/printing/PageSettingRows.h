/*
 * Builds, in memory tables, one page-setting row, a three-entry field list and one 60 x 40 mask
 * row. Each table is wrapped in a TMemTableRows, so the engine reads them through its row
 * interface. Tests change single settings with set() and must Post the setting row before handing
 * it over. clearFields and addField rebuild the field list.
 */
#pragma once
// Page-setting rows in memory tables, as a wizard hands them to the engine.
#include "catalogue/printing/ReportDataSets.h"
#include "foundation/nbMemTable.h"

namespace qzl::catalogue::test {

// A PAGE_SETTINGS row, a field list and a mask row in memory tables, read through the row interface.
struct PageSettingRows
{
    TnbmtMemTable setting, fields, mask;
    // The row wrappers are declared after the tables, so the tables they refer to are constructed
    // first.
    TMemTableRows settingRows{"PageSettings", setting}, fieldRows{"Fields", fields}, maskRows{"Mask", mask};

    PageSettingRows()
    {
        for (const char *name : {"FONT_NAME", "PAPER_NAME"})
            setting.AddField(name, ftString, 255);
        setting.AddField("PAGE_TEMPLATE_XML", ftMemo);
        for (const char *name : {"FONT_SIZE", "FONT_ALIGNMENT", "DATA_POSITION", "DATA_WIDTH_TYPE", "DATA_WIDTH",
                                 "PAPER_ORIENTATION", "DATA_ON_WHOLE_ROW", "PICTURE_SHOW_BORDER",
                                 "AUTOSIZE_SORT_MASKS", "CATALOGUE_TYPE", "SUMMARY_COUNT"})
            setting.AddField(name, ftInteger);
        setting.Open();
        // The setting row stays in insert state through the set() calls below until the Post.
        setting.Append();
        set("FONT_NAME", "Arial");
        set("FONT_SIZE", 9);
        set("PAPER_NAME", "A4");
        set("DATA_POSITION", 1);
        set("DATA_WIDTH", 40);
        set("CATALOGUE_TYPE", 2);
        set("SUMMARY_COUNT", 5);
        set("PAGE_TEMPLATE_XML", "<Report version=\"1\"/>");
        setting.Post();
        fields.AddField("FIELDNAME", ftString, 255);
        fields.AddField("FIELDTYPE", ftSmallint);
        fields.AddField("FIELDSIZE", ftSmallint);
        for (const char *name : {"FONT_BOLD", "FONT_ITALIC", "FONT_UNDERLINE", "FONT_STRIKEOUT"})
            fields.AddField(name, ftSmallint);
        fields.Open();
        // Flags use -1 for on and 0 for off: Model is bold and underlined, Description italic, and
        // Weight has all four flags.
        addField("Model", -1, 0, -1, 0);
        addField("Description", 0, -1, 0, 0);
        addField("Weight", -1, -1, -1, -1);
        mask.AddField("MM_WIDTH", ftInteger);
        mask.AddField("MM_HEIGHT", ftInteger);
        mask.Open();
        mask.Append();
        mask.FieldByName("MM_WIDTH")->SetValue(60);
        mask.FieldByName("MM_HEIGHT")->SetValue(40);
        mask.Post();
    }
    void set(const char *field, const QVariant &v)
    {
        // Edit is entered only from browse state, so set() works both inside the constructor's
        // open insert and after a Post. Callers Post again to store the change.
        if (setting.State() == dsBrowse)
            setting.Edit();
        setting.FieldByName(field)->SetValue(v);
    }
    void clearFields() { fields.EmptyTable(); }
    void addField(const char *name, int b = 0, int i = 0, int u = 0, int s = 0)
    {
        fields.Append();
        fields.FieldByName("FIELDNAME")->SetValue(QString::fromUtf8(name));
        fields.FieldByName("FONT_BOLD")->SetValue(b);
        fields.FieldByName("FONT_ITALIC")->SetValue(i);
        fields.FieldByName("FONT_UNDERLINE")->SetValue(u);
        fields.FieldByName("FONT_STRIKEOUT")->SetValue(s);
        // Every field gets the same type and size values; only the name and the font flags differ.
        fields.FieldByName("FIELDTYPE")->SetValue(1);
        fields.FieldByName("FIELDSIZE")->SetValue(50);
        fields.Post();
    }
};

}  // namespace qzl::catalogue::test
