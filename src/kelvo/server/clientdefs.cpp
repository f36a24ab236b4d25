/*
 * Ties node names to kinds of client through one process-wide table guarded by a mutex. Searches
 * by node name work on a copy of the table, while ClientDefOfType reads a single row under the
 * lock. IsNodeInNodeList uses ClientDefOfNode to find the node's row and then looks for its prefix
 * or its full name in the list. The version placeholders stay in the rows until
 * ResolveClientDefVersions replaces them, so it has to run before the versions are used.
 */
#include "kelvo/server/clientdefs.h"

#include "framework/text/seplists.h"
#include "kelvo/server/sessioncompat.h"
#include "platform/rtlstrings.h"

#include <array>
#include <iterator>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxInstance = 20;
// The six bits of TClientDefOption together, 0x01 to 0x20.
constexpr TClientDefOptions kAllOptions = 0x3f;

using Table = std::array<TClientDef, ctUniCli + 1>;

// The rows must stand in the order of the TClientType values, because ClientDefOfType uses the
// type as the index. The ctUndefined row has neither prefix nor node name, so no search matches it
// and it serves as the fallback.
Table builtInTable()
{
    const QString appVer = u"%APPVER%"_s;
    const QString appVer3 = u"%APPVER3VER%"_s;
    return {{
        {ctUndefined, 0, {}, {}, u"Chybný klient"_s, u"999.9.9.9"_s, u"999.9.9.9"_s, 0},
        {ctClient, 0, u"POS_1"_s, u"POS_"_s, u"Klient"_s, appVer, appVer, kAllOptions},
        {ctOrderman, 0, u"PNA_1"_s, u"PNA_"_s, u"Klient Kelvo Order"_s, appVer, appVer,
         cdoNoDirectResetIfProcessing | cdoStdStatPrint | cdoTestDBDate | cdoTestDBDate_SelfOnly |
             cdoTestDBDate_StopClient},
        {ctConfig,
         0,
         u"CONF"_s,
         {},
         u"Konfigurátor"_s,
         appVer3,
         appVer3,
         cdoNoDirectResetIfProcessing | cdoTestDBDate},
        {ctTessmar,
         0,
         u"TESSMAR"_s,
         {},
         u"Tessmar"_s,
         u"1.2.1.0"_s,
         u"1.2.1.0"_s,
         cdoNoDirectResetIfProcessing},
        {ctServer,
         0,
         u"SERVER"_s,
         {},
         u"Kelvo server"_s,
         appVer,
         appVer,
         cdoStdStatPrint | cdoTestDBDate},
        {ctServerTessmar,
         0,
         u"SRVTSM"_s,
         {},
         u"Server tessmar"_s,
         appVer,
         appVer,
         cdoStdStatPrint | cdoTestDBDate},
        {ctSheduler, 0, u"SHED"_s, {}, u"Plánovač"_s, appVer, appVer, cdoStdStatPrint},
        {ctUniCli,
         0,
         u"UNICLI"_s,
         {},
         u"Uni klient"_s,
         u"1.0.0.0"_s,
         u"3.1.0.2"_s,
         cdoNoDirectResetIfProcessing},
    }};
}

struct Defs
{
    std::mutex lock;
    Table table = builtInTable();
};

Defs &defs()
{
    static Defs d;
    return d;
}

Table tableCopy()
{
    std::lock_guard guard(defs().lock);
    return defs().table;
}

// The instance number of "prefix + n" (1 to 20), 0 when Rest is no such number; an empty
// rest gives -1.
int instanceOf(QStringView Rest)
{
    // Kept apart from 0 so that IsNodeOfClientTypes can accept a bare prefix without accepting a
    // bad number.
    if (Rest.isEmpty())
        return -1;
    // At most three digits keep n within 999, so it cannot overflow. Leading zeros pass: "007"
    // gives 7.
    if (Rest.size() > 3)
        return 0;
    int n = 0;
    for (QChar c : Rest) {
        if (c < u'0' || c > u'9')
            return 0;
        n = n * 10 + (c.unicode() - u'0');
    }
    return n >= 1 && n <= kMaxInstance ? n : 0;
}

} // namespace

TClientDef ClientDefOfType(TClientType Type)
{
    std::lock_guard guard(defs().lock);
    // A value outside the table gets the ctUndefined row instead of an index out of bounds.
    return defs().table[Type >= ctUndefined && Type <= ctUniCli ? Type : ctUndefined];
}

void ResolveClientDefVersions(QStringView AppVersion)
{
    const QStringList parts = AppVersion.toString().split(u'.');
    const QString three = QStringList(parts.mid(0, 3)).join(u'.') + u".0"_s;
    std::lock_guard guard(defs().lock);
    for (TClientDef &def : defs().table) {
        for (QString *ver : {&def.MinClientVer, &def.MinServerVer}) {
            // Replacing uses the placeholders up: a later call with another version changes
            // nothing until ResetClientDefs brings them back.
            ver->replace(u"%APPVER3VER%"_s, three);
            ver->replace(u"%APPVER%"_s, AppVersion.toString());
        }
    }
}

void ResetClientDefs()
{
    std::lock_guard guard(defs().lock);
    defs().table = builtInTable();
}

QString NodePrefixOrName(const TClientDef &Def)
{
    return Def.NodePrefix.isEmpty() ? Def.DefNodename : Def.NodePrefix;
}

void ClientDefOfNode(QStringView NodeName, TClientDef &Def)
{
    const Table table = tableCopy();
    for (const TClientDef &row : table) {
        if (!row.NodePrefix.isEmpty()) {
            if (!NodeName.startsWith(row.NodePrefix))
                continue;
            const int n = instanceOf(NodeName.mid(row.NodePrefix.size()));
            // Both a bare prefix (-1) and a bad number (0) are refused. "POS_12" gives the
            // ctClient row with ClientNumber 12, whereas "POS_21" and "POS_" match no row and end
            // as ctUndefined.
            if (n <= 0)
                continue;
            Def = row;
            Def.ClientNumber = n;
            return;
        }
        if (!row.DefNodename.isEmpty() && NodeName == row.DefNodename) {
            Def = row;
            return;
        }
    }
    Def = table[ctUndefined];
    Def.ClientNumber = 0;
}

TClientType ClientTypeOfNode(QStringView NodeName, int32_t &ClientNumber)
{
    TClientDef def;
    ClientDefOfNode(NodeName, def);
    ClientNumber = def.ClientNumber;
    return def.ClientType;
}

uint8_t ClientTypeSortByte(TClientType Type)
{
    static constexpr uint8_t kSortBytes[] = {30, 0, 1, 21, 22, 11, 12, 13, 23};
    // The entries are placed by the numeric value of the type; a value outside the array gets 30,
    // the same as the first entry.
    return Type >= 0 && size_t(Type) < std::size(kSortBytes) ? kSortBytes[Type] : 30;
}

void ItemKindLetter(QStringView Id, QString &Letter)
{
    Letter.clear();
    if (Id.isEmpty())
        return;
    const char16_t c = QChar::toUpper(Id.front().unicode());
    if (c >= u'0' && c <= u'9')
        Letter = u"P"_s;
    else if (c == u'D' || c == u'G' || c == u'V')
        Letter = QChar(c);
}

bool IsNodeOfClientTypes(QStringView NodeName, TClientTypes Types, bool AllowBarePrefix)
{
    const Table table = tableCopy();
    for (const TClientDef &row : table) {
        if (!(Types & ClientTypeBit(row.ClientType)))
            continue;
        if (row.NodePrefix.isEmpty()) {
            if (!row.DefNodename.isEmpty() && NodeName == row.DefNodename)
                return true;
            continue;
        }
        if (!NodeName.startsWith(row.NodePrefix))
            continue;
        const int n = instanceOf(NodeName.mid(row.NodePrefix.size()));
        // With AllowBarePrefix, "POS_" alone counts as a node of its type, which ClientDefOfNode
        // would not accept.
        if (n > 0 || (n < 0 && AllowBarePrefix))
            return true;
    }
    return false;
}

bool IsNodeInNodeList(QStringView NodeName, QStringView NodeList, int Options)
{
    // Decided before the list is looked at, so for an empty name only ninlRefuseEmptyNode matters,
    // even when the list is empty too.
    if (NodeName.isEmpty())
        return !(Options & ninlRefuseEmptyNode);
    if (NodeList.isEmpty() && (Options & ninlEmptyListAdmitsAll))
        return true;
    if (NodeName == u"*")
        return true;
    // The node "-" fits only an empty list; under ninlEmptyListAdmitsAll that case has already
    // returned above.
    if (NodeName == u"-")
        return NodeList.isEmpty();
    if (ItemInSepList(u"*", NodeList) && !CompatSwitch(ccStarNotEveryNode))
        return true;
    TClientDef def;
    ClientDefOfNode(NodeName, def);
    // A name that belongs to no row is refused even when the list spells it out.
    if (def.ClientType == ctUndefined)
        return false;
    // "POS_3" is admitted by "POS_" or by "POS_3". A kind without a prefix, such as "CONF", is
    // found by its default node name.
    return ItemInSepList(NodePrefixOrName(def), NodeList) || ItemInSepList(NodeName, NodeList);
}
