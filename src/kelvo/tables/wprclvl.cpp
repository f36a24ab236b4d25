/*
 * Works out a product's price for a price level. The level's row gives a value, options and
 * optionally another level to start from; the product brings its base price and a list of stored
 * prices separated by #. PriceForLevel chooses between stored price and level value, follows
 * references by recursion and clamps each result against the base price. GetPriceFromPriceLevel
 * starts it with a fresh counter and falls back to the base price on an exception.
 */
#include "kelvo/tables/wprclvl.h"

#include "framework/base/errorcodes.h"
#include "framework/base/log.h"
#include "framework/text/formatbase.h"
#include "framework/text/pieces.h"
#include "framework/text/seplists.h"

#include <exception>
#include <typeinfo>

using namespace Qt::StringLiterals;

namespace {

// A price never changes its sign against the product's own price.
long double prcLvlClampToBase(long double res, long double base)
{
    // A base of 0 counts as positive, so a result below zero becomes 0; with base -50 a result of
    // 10 becomes 0 as well.
    if (base >= 0)
        return res < 0 ? 0 : res;
    return res > 0 ? 0 : res;
}

// The level's value applied to the start price by the options "1" (percentage), "2" (added)
// and "3" (rounded to a whole number).
long double applyLevelValue(long double start, long double value, const QString &opts)
{
    const bool percent = ItemInSepList(u"1", opts);
    const bool add = ItemInSepList(u"2", opts);
    // With start 200 and value 10, neither option gives 10, option 2 gives 210, option 1 gives 20,
    // and both give 220.
    long double res = value;
    if (percent)
        res = add ? start + start * value / 100 : start * value / 100;
    else if (add)
        res = value + start;
    if (ItemInSepList(u"3", opts))
        res = static_cast<long double>(RoundToInt64(res));
    return res;
}

QString prcLvlId(int level)
{
    return QString::number(level);
}

} // namespace

TWPrcLvl::TWPrcLvl(ObjectRef aSender) : TWObjectXML(aSender)
{
    fReloadDataType = rdtWPrcLvl;
    ReloadSet().InitReload(u"PRCLVL", u"I001", {}, {});
}

QString TWPrcLvl::XGetIx(int fPriceLevelIndex) const
{
    return fPriceLevelIndex < 1 ? QString() : XGet(prcLvlId(fPriceLevelIndex));
}

bool TWPrcLvl::XExistIx(int fPriceLevelIndex) const
{
    return fPriceLevelIndex >= 1 && XExists(prcLvlId(fPriceLevelIndex));
}

QString TWPrcLvl::GetOpt(int fPriceLevelIndex) const
{
    return XGetField(prcLvlId(fPriceLevelIndex), u"I005", {});
}

QString TWPrcLvl::GetActualPriceLevels() const
{
    // Level 1 stands for the base price and is listed even without a row.
    QString levels = u"1"_s;
    for (int i = 0; i < XCount(); ++i)
        AddUniqueItems(XGet_ID_FromIndex(i), levels);
    return levels;
}

bool TWPrcLvl::LevelApplies(int level, QStringView rebdeps) const
{
    if (level < 2)
        return true;
    const QString limited = XGetField(prcLvlId(level), u"I006", {});
    if (limited.trimmed().isEmpty())
        return true;
    return !rebdeps.trimmed().isEmpty() && SepListHasItems(limited, rebdeps, false);
}

long double TWPrcLvl::PriceForLevel(int &counter, QStringView stored, QStringView rebdeps,
                                    int level, long double base) const
{
    const auto done = [base](long double res) { return prcLvlClampToBase(res, base); };
    // The counter is shared along the whole chain, so levels that refer to each other in a ring
    // end at the eleventh call with the base price.
    if (++counter > 10 || level <= 1 || !LevelApplies(level, rebdeps))
        return done(base);
    const QString id = prcLvlId(level);
    const long double value = XGetFieldE(id, u"I003", 0);
    const QString opts = XGetField(id, u"I005", {});
    const QString ref = XGetField(id, u"I004", {}).trimmed();
    const auto has = [&opts](QStringView opt) { return ItemInSepList(opt, opts); };

    long double res = base;
    if (!ref.isEmpty()) {
        bool ok = false;
        int n = ref.toInt(&ok);
        // I004 holds the level number less one, so 1 means level 2. Unreadable text gives -1 and
        // fails the test below, as does a level naming itself; the start price then stays the
        // base.
        n = (ok ? n : -2) + 1;
        // The empty rebdeps make a referenced level that has a limit in I006 count as not
        // applying, so it hands back the base.
        if (n >= 2 && n != level)
            res = PriceForLevel(counter, stored, {}, n, base);
    } else if (!has(u"5")) {
        // Stored prices begin at level 2, so with 100#90 level 3 gets 90. Option 7 returns the
        // base for an empty entry, option 8 for zero as well; without them the level's own value
        // is applied.
        const QString s = PieceGet(stored, u"#", level - 1).trimmed();
        if (s.isEmpty() && (has(u"7") || has(u"8")))
            return done(base);
        const long double p = StrToFloatLooseDef(s, 0);
        if (p == 0 && has(u"8"))
            return done(base);
        if (p != 0 && !has(u"4"))
            return done(p);
        // With option 4 the stored price is not final but replaces the level's value, for instance
        // as a percentage of the base.
        if (p != 0)
            return done(applyLevelValue(res, p, opts));
    }
    return done(applyLevelValue(res, value, opts));
}

long double TWPrcLvl::GetPriceFromPriceLevel(long double fI005Price, QStringView fI006,
                                             int fPriceLevelIndex, QStringView fPLURebDepStr) const
{
    int counter = 0;
    try {
        return PriceForLevel(counter, fI006, fPLURebDepStr, fPriceLevelIndex, fI005Price);
    } catch (const std::exception &e) {
        Log(fCDBConOrAppModule, cErrCodeException,
            u"PFPL:"_s + QString::fromLatin1(typeid(e).name()) + u' ' +
                QString::fromUtf8(e.what()));
    }
    return prcLvlClampToBase(fI005Price, fI005Price);
}
