/*
 * Compares two ways of evaluating a formula with %name% fields over rows of name=value lines.
 * compiled() has a TCompiledFormula put the row's values in through JoinPlain and falls back to
 * the general functions where that refuses; reference() does without the object and starts from
 * the formula text each time. Both have to agree on success and on the value. One object is
 * carried from row to row, so anything it wrongly kept from an earlier row can show up as a
 * difference.
 */
#include "framework/formats/compiledformula.h"

#include "framework/formats/conditions.h"
#include "framework/formats/joindata.h"
#include "framework/text/stringlist.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct Result
{
    bool ok = false;
    long double value = 0;
};

// The field road: plain join, else the join; then the evaluation.
Result compiled(TCompiledFormula &f, const QString &formula, bool wrap, const TStringList &row)
{
    // The formula is set again for each row even when it has not changed, so a repeated call must
    // not alter the results.
    f.SetFormula(formula, wrap);
    const auto lookup = [&row](QStringView name, QString &found) {
        return ListValueByName(&row, name, found);
    };
    QString text;
    Result r;
    // When JoinPlain returns false, its text is not used. With wrap, CalcFormula then gets the
    // unjoined formula and the row; without it, the full join runs first and f still does the
    // calculation.
    if (f.JoinPlain(lookup, text))
        r.ok = f.Calc(text, r.value, &row);
    else if (wrap)
        r.ok = CalcFormula(formula, r.value, &row, true);
    else
        r.ok = f.Calc(
            JoinDataStrings(formula, nullptr, &row,
                            jdoDecodeHTML | jdoReplaceNonExistingWithDefault | jdoReplaceProcOnEnd),
            r.value, &row);
    return r;
}

Result reference(const QString &formula, bool wrap, const TStringList &row)
{
    Result r;
    if (wrap) {
        r.ok = CalcFormula(formula, r.value, &row, true);
    } else {
        // These options have to match those in the fallback of compiled(), or the results could
        // differ for a reason that has nothing to do with TCompiledFormula.
        const QString joined =
            JoinDataStrings(formula, nullptr, &row,
                            jdoDecodeHTML | jdoReplaceNonExistingWithDefault | jdoReplaceProcOnEnd);
        r.ok = CalcFormula(joined, r.value, &row, false);
    }
    return r;
}

TEST(CompiledFormula, RowAfterRowGivesWhatTheJoinAndCalcFormulaGive)
{
    const QString formulas[] = {u"%A%*%B%"_s,   u"%A%/%B%"_s,   u"(%a%+1)*%b%"_s, u"%A%-%B%"_s,
                                u"%A%%B%+1"_s,  u"%A%"_s,       u"%A*5%+%B%"_s,   u"%X%+1"_s,
                                u"%A#0.0%+1"_s, u"2*%A%+%C%"_s, u"%%A%"_s,        u"%A%+1%"_s,
                                u"sqrt(%A%)"_s, u"3"_s,         u"%A% - %B%"_s,   u"(-%A%)*%B%"_s,
                                u"%A%.5+%B%"_s, u"%B%^%A%"_s,   u"%A%/(%B%-2)"_s, u"2e%A%"_s,
                                u"1-%A%"_s,     u"(%A%)"_s};
    // Rows of the same shape with other numbers, then empty, bad, negative and marked values;
    // plain numbers again after each.
    const QStringList rows[] = {{u"A=10.5"_s, u"B=2"_s},
                                {u"A=3"_s, u"B=4"_s},
                                {u"A=1"_s, u"B=0"_s},
                                {u"A="_s, u"B=2"_s},
                                {u"A=abc"_s, u"B=2"_s},
                                {u"a=1e3"_s, u"b=2"_s},
                                {u"A=-3"_s, u"B=-2"_s},
                                {u"A=1,5"_s, u"B=2"_s},
                                {u"A=1&amp;2"_s, u"B=3"_s},
                                {u"A=50%"_s, u"B=2"_s},
                                {u"B=2"_s},
                                {u"A=4"_s, u"B=(1+1)"_s},
                                {u"A=1e5000"_s, u"B=1"_s},
                                {u"A=6"_s, u"B=3"_s, u"C=1"_s},
                                {u"A=9"_s, u"B=3"_s},
                                {u"A= 4"_s, u"B=2"_s},
                                {u"A=0x10"_s, u"B=2"_s},
                                {u"A=2"_s, u"B=0.25"_s},
                                {u"A=123456789012345678901234567890"_s, u"B=7"_s},
                                {u"A=12."_s, u"B=2"_s},
                                {u"A=.5"_s, u"B=2"_s},
                                {u"A=007"_s, u"B=2"_s},
                                {u"A=1"_s + QString(5000, u'0'), u"B=3"_s},
                                {u"A=8"_s, u"B=2"_s}};
    for (const bool wrap : {false, true}) {
        for (const QString &formula : formulas) {
            TCompiledFormula f;
            QList<QStringList> sequence;
            for (const QStringList &lines : rows) {
                sequence << lines;
                // The size is read after the row above was added, so A runs through 1, 3, 5 and so
                // on. With %A%*%B% these rows give 3, 9, 15, so a result left over from an earlier
                // one would be noticed.
                sequence << QStringList{u"A=%1"_s.arg(sequence.size()), u"B=3"_s, u"C=2.5"_s};
            }
            for (const QStringList &lines : sequence) {
                // A new list for each row keeps a C or A of one row from reaching the next, where
                // the field may be absent on purpose.
                TStringList row;
                row.AddStrings(lines);
                SCOPED_TRACE(
                    (formula + u" wrap="_s + QString::number(wrap) + u" row "_s + lines.join(u','))
                        .toStdString());
                const Result want = reference(formula, wrap, row);
                const Result got = compiled(f, formula, wrap, row);
                EXPECT_EQ(got.ok, want.ok);
                if (want.ok) {
                    EXPECT_EQ(got.value, want.value);
                }
            }
        }
    }
}

// One object takes four formulas over the same row, A=6 and B=3. If it held on to the first,
// %A%-%B% would give 9 instead of 3.
TEST(CompiledFormula, AnotherFormulaIsReadAnew)
{
    TStringList row;
    row.AddStrings(QStringList{u"A=6"_s, u"B=3"_s});
    TCompiledFormula f;
    const struct
    {
        QString formula;
        long double expected;
    } runs[] = {{u"%A%+%B%"_s, 9}, {u"%A%-%B%"_s, 3}, {u"%B%*%A%"_s, 18}, {u"%A%/%B%"_s, 2}};
    for (const auto &run : runs) {
        SCOPED_TRACE(run.formula.toStdString());
        EXPECT_EQ(compiled(f, run.formula, false, row).value, run.expected);
        // Formula() returns the text with its fields, such as %A%-%B%, not the joined 6-3.
        EXPECT_EQ(f.Formula(), run.formula);
    }
}

} // namespace
