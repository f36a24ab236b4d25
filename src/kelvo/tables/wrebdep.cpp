/*
 * Answers questions about rebate departments from the rows of REBDEP, where I005 lists the
 * options, I003 holds the bonus value and I004 the subjects a department is limited to. Most
 * lookups read the rows on request, but the two option masks are computed in InitDataAfter and
 * kept until it runs again.
 */
#include "kelvo/tables/wrebdep.h"

#include "framework/base/log.h"
#include "framework/text/formatbase.h"
#include "framework/text/seplists.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int cRebDepMaskRows = 64;

} // namespace

TWRebDep::TWRebDep(ObjectRef aSender, bool aUseLocalTables)
    : TWObjectXMLLT(aSender, aUseLocalTables)
{
    fReloadDataType = rdtWRebDep;
    ReloadSet().InitReload(u"REBDEP", u"I001", {}, {});
}

QString TWRebDep::GetDescr(QStringView id) const
{
    return XGetField(id, u"I002", {});
}

QString TWRebDep::GetOpt(QStringView id) const
{
    return XGetField(id, u"I005", {});
}

// With the option in the first and third rows the result is 1 + 4 = 5. Bits stand for positions,
// not identifiers, so a mask fits only the row order it was computed from.
uint64_t TWRebDep::GetRebDepBits(QStringView rebdepopt) const
{
    uint64_t bits = 0;
    const int rows = std::min(XCount(), cRebDepMaskRows);
    for (int i = 0; i < rows; ++i) {
        if (XCheckFieldOptionByIndex(rebdepopt, i, u"I005"))
            bits |= uint64_t(1) << i;
    }
    return bits;
}

void TWRebDep::InitDataAfter(TInitDataAfter fInitAfter, TInitDataAfterOpts fInitAfterOpts)
{
    // The base step comes first, because the masks below are built from the rows as it leaves
    // them.
    TWObjectXMLLT::InitDataAfter(fInitAfter, fInitAfterOpts);
    // The masks count rows by position; rows past the 64th have no bit.
    if (XCount() > cRebDepMaskRows)
        Log(fCDBConOrAppModule, 0,
            u"REBDEP: %1 rows, only the first %2 are in the option masks"_s.arg(XCount()).arg(
                cRebDepMaskRows));
    bUrcNaslCerpRebDepIDBits = GetRebDepBits(u"3");
    bGastroRebDepIDBits = GetRebDepBits(u"5");
}

// Departments without option "1" earn nothing, and an identifier listed twice counts twice. For 2
// pieces at 50 and a value of 10, option "2" gives 2 * 50 * 10 / 100 = 10, otherwise 2 * 10 = 20.
long double TWRebDep::GetItemCreditBonus(QStringView plurebdep, long double fItemPrice,
                                         long double fItemCount) const
{
    long double sum = 0;
    for (const QStringView id : plurebdep.split(u',')) {
        const int i = XGet_Index_FromID(id);
        if (!XCheckFieldOptionByIndex(u"1", i, u"I005"))
            continue;
        const long double value = RoundTo2Dec(XGetFieldEByIndex(i, u"I003", 0));
        long double bonus = 0;
        if (XCheckFieldOptionByIndex(u"2", i, u"I005")) {
            bonus = RoundTo2Dec(fItemCount * fItemPrice * value / 100);
        } else {
            bonus = RoundTo2Dec(fItemCount * value);
            // A fixed bonus does not contain the price, so a negative price must turn its sign
            // here; the percentage gets it from the product.
            if (fItemPrice < 0)
                bonus = -bonus;
        }
        sum += RoundTo2Dec(bonus);
    }
    return sum;
}

// Joins the limits of the listed departments without repeats, in row order. A department with no
// limit adds nothing and does not lift the limits of the others.
QString TWRebDep::GetSubjects(QStringView rebdeps) const
{
    QString subjects;
    if (rebdeps.trimmed().isEmpty())
        return subjects;
    for (int i = 0; i < XCount(); ++i) {
        const QString limited = XGetFieldByIndex(i, u"I004", {});
        if (!limited.isEmpty() && ItemInSepList(XGet_ID_FromIndex(i), rebdeps))
            AddUniqueItems(limited, subjects);
    }
    return subjects;
}

bool TWRebDep::CheckSubjects(QStringView rebdeps, QStringView subjectid) const
{
    const QString subjects = GetSubjects(rebdeps);
    // No subjects means no limit, so any subject passes.
    return subjects.isEmpty() || ItemInSepList(subjectid, subjects);
}
