/*
 * Checks the table that describes the database's fields: the field lists, keys, formats and value
 * checks derived from it, and the SQL that reads it. Most tests share one path: a simulator
 * answers the two queries with fixed rows, the descriptor loads them through a real session, and
 * it is then detached and questioned on its own. Because the expected texts follow from those rows
 * and their order, a change to the rows affects many tests. The last test runs the real queries on
 * a Firebird server instead.
 */
#include "kelvo/tables/wdescriptor.h"

#include "support/firebird.h"
#include "support/scopedsetting.h"
#include "tablesonsim.h"

#include "framework/base/errorobject.h"
#include "framework/formats/fieldvalueslist.h"
#include "framework/text/compatcodes.h"
#include "framework/text/fielddefs.h"
#include "framework/text/stringlists.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct DescrRow
{
    // The tests show how the columns are used: opt1 holds the value check ("0|1|99" limits to 99),
    // opt2 the display format, opt4 flags that keep a field out of imports (N), exports (X) or
    // lists without calculated fields (C), and opt5 a type that selects the spreadsheet format.
    QString tab, field, descr, opt1, opt2, opt4, opt5, opt6;
};

// The rows as the server's query sends them (sorted by table, order key and field).
const DescrRow kDescrRows[] = {
    {u"CASH"_s, u"I001"_s, u"Číslo"_s, u"0|0|9999"_s, {}, {}, {}, {}},
    {u"CASH"_s, u"I002"_s, u"Popis"_s, {}, {}, {}, {}, {}},
    {u"PLU"_s, u"I001"_s, u"Kód"_s, u"_0"_s, {}, {}, u"N"_s, {}},
    {u"PLU"_s, u"I004"_s, u"Nadřízený"_s, u"|||||E:PLUI"_s, {}, {}, u"T"_s, u"x"_s},
    {u"PLU"_s, u"I012"_s, u"Typ"_s, u"|||||E:PLUI"_s, {}, {}, u"PL"_s, {}},
    {u"PLU"_s, u"I020"_s, u"Cena"_s, {}, u"FMTPRICE"_s, {}, u"P"_s, {}},
    {u"T"_s, u"ID"_s, u"Číslo"_s, u"0|1|99"_s, {}, {}, u"C"_s, {}},
    {u"T"_s, u"NAME"_s, {}, {}, {}, u"X"_s, u"OPT"_s, {}},
    {u"T"_s, u"NOTE"_s, u"Poznámka"_s, {}, {}, u"N"_s, u"T"_s, {}},
    {u"T"_s, u"CALC"_s, u"Součet"_s, {}, u"FMTCOUNT"_s, u"C,N,X"_s, {}, {}},
    {u"T"_s, u"NAME"_s, u"Znovu"_s, {}, {}, {}, {}, {}},
};

// Builds the query reply as one element per row, with ids counted from 1. The texts go in without
// escaping, so the rows must not contain markup characters or quotes that would break the XML or
// the JSON around it.
QString descrReplyXml()
{
    QString xml;
    int id = 1;
    for (const DescrRow &r : kDescrRows) {
        xml += u"<r><ID>"_s + QString::number(id++) + u"</ID><TAB>"_s + r.tab + u"</TAB><FIELD>"_s +
               r.field + u"</FIELD><DESCR>"_s + r.descr + u"</DESCR><OPT1>"_s + r.opt1 +
               u"</OPT1><OPT2>"_s + r.opt2 + u"</OPT2><OPT4>"_s + r.opt4 + u"</OPT4><OPT5>"_s +
               r.opt5 + u"</OPT5><OPT6>"_s + r.opt6 + u"</OPT6></r>"_s;
    }
    return xml;
}

// Makes a simulator rule that answers a query whose parameter matches the pattern. Both arguments
// are pasted into JSON as they are, so a quote or backslash in them would have to be escaped by
// the caller.
QString descrQueryRule(const QString &parRe, const QString &reply)
{
    return u"{\"match\": {\"inal\": \"RUNQUERY\", \"par_re\": \""_s + parRe +
           u"\"}, \"reply\": \""_s + reply + u"\"}"_s;
}

} // namespace

// Adds a loader to the simulator fixture, so that each test starts with a freshly loaded
// descriptor and no open dependency on a server.
class DescriptorOnSim : public TablesOnSim
{
protected:
    // Loads desc from the simulator's query replies, the descriptor's own reload text refused.
    void loadFromQueries(TWDescriptor &desc)
    {
        // The names for T carry trailing blanks, as fixed-width columns deliver them, and must be
        // trimmed for the key lookup to work. PLU has two key rows, which tests that the first one
        // is taken.
        const QString keys = u"<r><tab>T  </tab><pk>ID </pk></r><r><tab>CASH</tab><pk>I001</pk>"
                             "</r><r><tab>PLU</tab><pk>I001</pk></r><r><tab>PLU</tab>"
                             "<pk>I002</pk></r>"_s;
        // The refusal of the ready-made table text is what forces the descriptor to fall back on
        // its two queries, each recognised by a piece of its SQL.
        SimServer sim(u"{\"tables\": {\"WDESCRIPTOR\": {\"reply\": \"ERR#Not Loaded\"}}, "
                      "\"rules\": ["_s +
                      descrQueryRule(u"FROM DESCRIPTOR"_s, descrReplyXml()) + u", "_s +
                      descrQueryRule(u"INDEX_SEGMENTS"_s, keys) + u"]}"_s);
        connectTo(sim);
        desc.InitSourceObj(module.get());
        desc.XSrvReload(rmServerDataCmd, false);
        ASSERT_TRUE(desc.DataLoaded());
        // The simulator is local and ends with this function, so the descriptor is detached from
        // the session before a later question could try to use it.
        desc.InitSourceObj(nullptr);
    }
};

TEST_F(DescriptorOnSim, FieldListsFromTheReload)
{
    TWDescriptor loaded(nullptr);
    loadFromQueries(loaded);
    // The reload text carries every derived list: a copy answers the same.
    TWDescriptor copy(nullptr);
    // Only the reload text passes between the two objects; the copy never had a source, so
    // whatever it answers must have come from that text.
    copy.SetReloadData(loaded.ReloadData());
    ASSERT_TRUE(copy.DataLoaded());

    for (TWDescriptor *d : {&loaded, &copy}) {
        // All eleven rows are kept, the repeated NAME included; it is the name lists below that
        // drop the repeat.
        EXPECT_EQ(d->XCount(), 11);
        EXPECT_EQ(d->GetFields(u"t", {}, false), u"ID,NAME,NOTE,CALC"_s);
        EXPECT_EQ(d->GetFields(u"T", u"nocalc", false), u"ID,NAME,NOTE"_s);
        // NOTE and CALC carry the N flag and fall out, whether it stands alone or among others as
        // in "C,N,X".
        EXPECT_EQ(d->GetFields(u"T", u"IMPORT", false), u"ID,NAME"_s);
        // The second NAME row has no "X": the name is exportable after all.
        EXPECT_EQ(d->GetFields(u"T", u"EXPORT", false), u"ID,NOTE,NAME"_s);
        EXPECT_EQ(d->GetFields(u"T", {}, true), u"T.ID,T.NAME,T.NOTE,T.CALC"_s);
        EXPECT_EQ(d->GetFieldsWTab(u"CASH"), u"CASH.I001,CASH.I002"_s);
        EXPECT_EQ(d->GetFields(u"NONE", {}, true), QString());
        EXPECT_TRUE(d->TableExists(u"plu"));
        EXPECT_FALSE(d->TableExists(u"NONE"));
        EXPECT_EQ(d->GetPrimaryKey(u"T"), u"ID"_s);
        EXPECT_EQ(d->GetPrimaryKey(u"PLU"), u"I001"_s);
        EXPECT_EQ(d->GetPrimaryKey(u"PAY"), QString());
        EXPECT_EQ(d->GetDecrField(u"T", u"NOTE", u"DESCR"), u"Poznámka"_s);
        EXPECT_EQ(d->GetDecrField(u"PLU", u"I001", u"OPT1"), u"_0"_s);
        EXPECT_EQ(d->GetDecrField(u"T", u"NOPE", u"DESCR"), QString());
        // An empty description keeps its place.
        EXPECT_EQ(d->GetDecrFieldName(u"T", u"poznámka"), u"NOTE"_s);
        EXPECT_EQ(d->GetDecrFieldName(u"T", u""), QString());
        // Unlike GetFields, this call goes row by row, so the repeated NAME appears twice.
        EXPECT_EQ(d->GetFieldsEx(u"T", {}, {}, {}), u"ID,NAME,NOTE,CALC,NAME"_s);
        // The repeated NAME reads the first NAME row, whose description is empty.
        EXPECT_EQ(d->GetFieldsEx(u"T", u"DESCR", {}, {}), u"Číslo,,Poznámka,Součet,"_s);
        // The filter compares the whole option, ignoring case: "n" finds NOTE but not CALC, whose
        // option is "C,N,X".
        EXPECT_EQ(d->GetFieldsEx(u"T", u"FIELD", u"OPT4", u"n"), u"NOTE"_s);
        // A field without a format leaves an empty place, so the results still line up with the
        // requested names.
        EXPECT_EQ(d->GetFieldsFormats(u"PLU", u"I001,I020", u";"), u";FMTPRICE"_s);
    }
}

TEST_F(DescriptorOnSim, FieldQuestions)
{
    TWDescriptor d(nullptr);
    loadFromQueries(d);
    struct Case
    {
        QString tab, field, opt;
        bool exists;
    };
    // NAM and AME are parts of NAME and must not be found, as a plain text search in the field
    // list would do. ID exists in T but not in CASH, so the table has to match too.
    const Case cases[] = {
        {u"T"_s, u"NAME"_s, u""_s, true},        {u"t"_s, u"name"_s, u""_s, true},
        {u"T"_s, u"NAM"_s, u""_s, false},        {u"T"_s, u"AME"_s, u""_s, false},
        {u"T"_s, u"CALC"_s, u"NOCALC"_s, false}, {u"T"_s, u"CALC"_s, u""_s, true},
        {u"T"_s, u"NOTE"_s, u"IMPORT"_s, false}, {u"T"_s, u"NOTE"_s, u"EXPORT"_s, true},
        {u""_s, u"ID"_s, u""_s, false},          {u"T"_s, u""_s, u""_s, false},
        {u"CASH"_s, u"ID"_s, u""_s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(d.XExistTFO(c.tab, c.field, c.opt), c.exists)
            << (c.tab + u'.' + c.field + u'/' + c.opt).toStdString();

    // Names and parameters are removed in step: dropping NAM and the empty name also drops 2 and
    // 3, so the remaining parameters still belong to their fields. The result is false only once
    // no field is left, as the next call shows.
    QString fields = u"ID,NAM,,NOTE"_s, pars = u"1,2,3,4"_s;
    EXPECT_TRUE(d.TestFieldsExistsOrRemove(u"T", fields, pars));
    EXPECT_EQ(fields, u"ID,NOTE"_s);
    EXPECT_EQ(pars, u"1,4"_s);
    fields = u"X"_s;
    pars = u"1"_s;
    EXPECT_FALSE(d.TestFieldsExistsOrRemove(u"T", fields, pars));

    // A refused request must leave the caller's text alone, which is why it starts with a
    // recognisable value.
    QString wanted = u"keep"_s;
    EXPECT_FALSE(d.GetFieldsMQPar(u"T", wanted, u"?X"));
    EXPECT_EQ(wanted, u"keep"_s);
    EXPECT_TRUE(d.GetFieldsMQPar(u"T", wanted, u"?3"));
    EXPECT_EQ(wanted, u"ID,NAME,NOTE"_s);

    TErr err;
    EXPECT_TRUE(d.TableExportImportCanTest(&err, u"T", u"EXPORT"));
    EXPECT_FALSE(d.TableExportImportCanTest(&err, u"NONE", u"EXPORT"));
    EXPECT_EQ(err.XLastError(), 704);

    TStringListObj aliases;
    // This entry has to disappear, which shows that the call with true empties the list before
    // filling it with descriptions as keys and field names as values.
    aliases.SetValue(u"old", u"X"_s);
    d.FillDecrFieldAliases(aliases, u"T", true);
    EXPECT_EQ(aliases.GetValue(u"Poznámka"), u"NOTE"_s);
    EXPECT_EQ(aliases.GetValue(u"old"), QString());

    TFieldDefs defs;
    // The definitions are added in the opposite order to the rows, so the formats must be matched
    // by name and not by position.
    defs.AddNew(u"I020"_s);
    defs.AddNew(u"I001"_s);
    d.UpdateFieldsFormats(u"PLU", defs);
    EXPECT_EQ(defs[0]->FieldFormat, u"FMTPRICE"_s);
    EXPECT_EQ(defs[1]->FieldFormat, QString());

    TFieldValuesList values;
    values.AddNew(u"ID"_s, 1, {});
    values.AddNew(u"NAM"_s, 2, {});
    values.AddNew(u"NOTE"_s, 3, {});
    d.DeleteNonExistsingFieldValues(u"T", values);
    QStringList names;
    values.FillNames(names);
    EXPECT_EQ(names, (QStringList{u"ID"_s, u"NOTE"_s}));
}

TEST_F(DescriptorOnSim, DuplicateFieldsStayWithCompatibilityCode)
{
    TWDescriptor d(nullptr);
    loadFromQueries(d);
    // Set after loading and still effective, so the removal of repeated names is decided when the
    // list is requested and not fixed by the load. The fixture clears the code afterwards.
    SetCompatibilityCodes(u"n7", 0);
    EXPECT_EQ(d.GetFields(u"T", {}, false), u"ID,NAME,NOTE,CALC,NAME"_s);
}

TEST_F(DescriptorOnSim, SpreadsheetFormats)
{
    TWDescriptor d(nullptr);
    loadFromQueries(d);
    struct Case
    {
        QString tab, field;
        int prcLvlMode;
        QString format;
    };
    // The two I006 fields have no row at all, yet get a price format from their names, in either
    // case and also in CXPLU. I012 has type PL and gets a format only when the mode is 1. NOTE and
    // I004 share type T, but only I004, whose opt6 is set, gets a number format. An unknown field
    // gives an empty format.
    const Case cases[] = {
        {u"PLU"_s, u"I006_2"_s, 0, u"0,00"_s}, {u"cxplu"_s, u"i006_x"_s, 0, u"0,00"_s},
        {u"PLU"_s, u"I001"_s, 0, u"0"_s},      {u"PLU"_s, u"I020"_s, 0, u"0,00"_s},
        {u"PLU"_s, u"I012"_s, 1, u"0,00"_s},   {u"PLU"_s, u"I012"_s, 0, u""_s},
        {u"T"_s, u"ID"_s, 0, u"0,000"_s},      {u"T"_s, u"NAME"_s, 0, u"@"_s},
        {u"PLU"_s, u"I004"_s, 0, u"0"_s},      {u"T"_s, u"NOTE"_s, 0, u""_s},
        {u"T"_s, u"NONE"_s, 0, u""_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(d.GetExcelFieldFormat(c.tab, c.field, c.prcLvlMode), c.format)
            << (c.tab + u'.' + c.field).toStdString();
}

TEST_F(DescriptorOnSim, ValueChecksReportThroughTheErrorObject)
{
    TWDescriptor d(nullptr);
    loadFromQueries(d);

    TErr err;
    // The value is passed by reference and corrected in place: 150 exceeds the limit in "0|1|99"
    // and becomes 99. That is why it is set again before each further check.
    QVariant value = u"150"_s;
    EXPECT_FALSE(d.IsFieldOK(&err, u"T", u"ID", {}, value, {}));
    EXPECT_EQ(err.XLastError(), 703);
    EXPECT_TRUE(err.EStr().contains(u"T.ID='150' opraveno na '99'"_s)) << err.EStr().toStdString();
    EXPECT_EQ(value.toString(), u"99"_s);

    TErr quiet;
    value = u"150"_s;
    // The two options act on different things: esNoAddError still returns false but records
    // nothing, while esReturnNoError returns true but records error 703.
    EXPECT_FALSE(d.IsFieldOK(&quiet, u"T", u"ID", {}, value, esNoAddError));
    EXPECT_EQ(quiet.XLastError(), 0);
    value = u"150"_s;
    EXPECT_TRUE(d.IsFieldOK(&quiet, u"T", u"ID", {}, value, esReturnNoError));
    EXPECT_EQ(quiet.XLastError(), 703);

    // No value code: anything goes and nothing is recorded.
    TErr none;
    bool emptyError = false;
    value = u"whatever"_s;
    EXPECT_TRUE(d.IsFieldOKEx(&none, u"T", u"NAME", {}, {}, value, emptyError, {}));
    EXPECT_TRUE(d.IsFieldOKEasy(&none, u"T", u"NOTE", {}, u"x"_s, {}));
    EXPECT_EQ(none.XLastError(), 0);

    QString text = u"12a"_s;
    // The text is corrected although no error is recorded: "12a" is no number and becomes "0".
    EXPECT_FALSE(d.IsFieldOKStr(&none, u"PLU", u"I001", u"P", text, esNoAddError));
    EXPECT_EQ(text, u"0"_s);
}

TEST_F(DescriptorOnSim, CashIdsOnInsert)
{
    TWDescriptor d(nullptr);
    loadFromQueries(d);
    struct Case
    {
        QString id;
        bool ok;
        QString text;
    };
    // Inserting is stricter than the value check, whose limits of 0 to 9999 would let 1050, 1200
    // and 0 through. Of these, 1050 is refused as reserved and the other two as out of range, each
    // with its own message.
    const Case cases[] = {
        {u"5"_s, true, {}},
        {u"999"_s, true, {}},
        {u"1050"_s, false, u"ID=1050 je rezervováno systémem"_s},
        {u"1200"_s, false, u"ID=1200 je mimo povolený rozsah"_s},
        {u"0"_s, false, u"ID=0 je mimo povolený rozsah"_s},
        {u"x"_s, false, u"Chybná hodnota ID=x"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        TErr err;
        // Without this the checks could clear the error object, and the error added next would be
        // lost.
        err.DisableHandleClearError();
        err.AddError(nullptr, 5, u"earlier"_s, false, false);
        EXPECT_EQ(d.IsFieldOKForInsert(&err, u"CASH", u"I001", {}, c.id), c.ok);
        // Earlier errors of the run stay.
        EXPECT_TRUE(err.EStr().contains(u"earlier"_s));
        // An accepted id leaves the earlier code 5 in place; a refused one sets 1, not the 703 of
        // the value check.
        EXPECT_EQ(err.XLastError(), c.ok ? 5 : 1);
        if (!c.text.isEmpty()) {
            EXPECT_TRUE(err.EStr().contains(c.text)) << err.EStr().toStdString();
        }
    }
    // A failing field that is no key keeps the value check's own error.
    TErr err;
    err.DisableHandleClearError();
    EXPECT_FALSE(d.IsFieldOKForInsert(&err, u"PLU", u"I012", u"P", u"D"));
    EXPECT_EQ(err.XLastError(), 703);
    EXPECT_TRUE(d.IsFieldOKForInsert(&err, u"T", u"NOTE", {}, u"x"));

    TFieldValuesList row;
    row.AddNew(u"I001"_s, u"15"_s, {});
    row.AddNew(u"I004"_s, u"G1"_s, {});
    row.AddNew(u"I012"_s, u"P"_s, {});
    TErr rowErr;
    EXPECT_FALSE(d.CheckFieldValues(&rowErr, u"PLU", row));
    EXPECT_EQ(rowErr.XLastError(), 703);
    // Only the parent changes between the two checks, from G1 to D1, so the refusal came from that
    // field and not from the rest of the row.
    row.SetValueStrN(u"I004"_s, u"D1"_s);
    EXPECT_TRUE(d.CheckFieldValues(&rowErr, u"PLU", row));
}

TEST_F(DescriptorOnSim, AddFieldBuildsTheSqlLists)
{
    TWDescriptor d(nullptr);
    loadFromQueries(d);
    TErr err;
    QString flds, vals;
    // The corrected value is what reaches the SQL: 150 becomes 99, and because of esReturnNoError
    // the field is still added. Both lists are extended by each successful call and must stay the
    // same length.
    EXPECT_TRUE(d.AddFieldEx(&err, true, true, u"T", {}, flds, vals, u"ID", u"150"_s, {}, {}, false,
                             esReturnNoError));
    EXPECT_FALSE(
        d.AddFieldEx(&err, true, false, u"T", {}, flds, vals, u"NAM", u"x"_s, {}, {}, false, {}));
    // The field exists, but its N flag bars it from an import, so nothing is added.
    EXPECT_FALSE(d.AddFieldEx(&err, true, false, u"T", {}, flds, vals, u"NOTE", u"x"_s, {},
                              u"IMPORT", false, {}));
    // Skipping an empty value counts as success, so a true result does not mean that the lists
    // have grown.
    EXPECT_TRUE(d.AddFieldEx(&err, false, false, u"T", {}, flds, vals, u"NOTE", u""_s, afSkipEmpty,
                             {}, true, {}));
    EXPECT_TRUE(d.AddFieldEx(&err, true, false, u"T", {}, flds, vals, u"NAME", u"O'K"_s, {}, {},
                             false, {}));
    EXPECT_EQ(flds, u"ID,NAME"_s);
    // The quote inside O'K is doubled, as SQL requires within a quoted text.
    EXPECT_EQ(vals, u"'99','O''K'"_s);
}

// Needs no simulator: it creates a small database and runs the descriptor's own SQL through isql,
// to show that Firebird accepts it and returns rows in the order the loader expects.
TEST(WDescriptor, QueriesRunOnFirebird)
{
    FirebirdServer fb;
    ASSERT_TRUE(fb.isRunning()) << fb.error().toStdString();
    const QString db = fb.createDatabase(u"descr.fdb"_s);
    ASSERT_FALSE(db.isEmpty());
    // OPT3 is the order key and is text, so 9, 10 and NULL test the text ordering. W has a key of
    // two columns, which must come back as two rows.
    const QString schema =
        u"CREATE TABLE DESCRIPTOR (ID INTEGER, TAB VARCHAR(31), FIELD VARCHAR(31), "
        "DESCR VARCHAR(60), OPT0 VARCHAR(20), OPT1 VARCHAR(60), OPT2 VARCHAR(60), "
        "OPT3 VARCHAR(10), OPT4 VARCHAR(20), OPT5 VARCHAR(10), OPT6 VARCHAR(10));\n"
        "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(10));\n"
        "CREATE TABLE W (A INTEGER NOT NULL, B INTEGER NOT NULL, CONSTRAINT PK_W PRIMARY KEY "
        "(A, B));\n"
        "COMMIT;\n"
        "INSERT INTO DESCRIPTOR (ID, TAB, FIELD, OPT3) VALUES (1, 'T', 'NAME', '9');\n"
        "INSERT INTO DESCRIPTOR (ID, TAB, FIELD, OPT3) VALUES (2, 'T', 'ID', '10');\n"
        "INSERT INTO DESCRIPTOR (ID, TAB, FIELD, OPT3) VALUES (3, 'T', 'AAA', NULL);\n"
        "INSERT INTO DESCRIPTOR (ID, TAB, FIELD, OPT3) VALUES (4, 'A', 'Z', NULL);\n"
        "COMMIT;\n"_s;
    const ProcessResult made = fb.isql(db, schema);
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();

    // Table, order key and field joined and compared as text: "10" before "9", and a missing
    // key's "99999" before "9NAME".
    ProcessResult r = fb.isql(db, u"SET LIST ON;\n"_s + TWDescriptor::RowsSQL() + u'\n');
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QStringList ids;
    for (const QString &line : QString::fromUtf8(r.out).split(u'\n'))
        if (line.startsWith(u"ID "))
            ids << line.simplified();
    // Table A comes first with row 4. Within T the joined keys are "10ID", "99999AAA" and "9NAME",
    // which as text sort in just that order and give rows 2, 3 and 1.
    EXPECT_EQ(ids, (QStringList{u"ID 4"_s, u"ID 2"_s, u"ID 3"_s, u"ID 1"_s}));

    r = fb.isql(db, u"SET LIST ON;\n"_s + TWDescriptor::PrimaryKeysSQL() + u'\n');
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QStringList keys;
    QString tab;
    // Within a record the table's line comes before the key's line, so the last table seen belongs
    // to the key that follows.
    for (const QString &line : QString::fromUtf8(r.out).split(u'\n')) {
        const QString t = line.simplified();
        if (t.startsWith(u"TAB "))
            tab = t.mid(4);
        else if (t.startsWith(u"PK "))
            keys << tab + u'.' + t.mid(3);
    }
    keys.sort();
    // Tests for presence rather than an exact list, so keys of other tables in the database would
    // not cause a failure.
    EXPECT_TRUE(keys.contains(u"T.ID"_s)) << keys.join(u' ').toStdString();
    EXPECT_TRUE(keys.contains(u"W.A"_s));
    EXPECT_TRUE(keys.contains(u"W.B"_s));
}
