// The client definitions: the fixed table that ties each kind of client to its node names, its
// description, the minimum client and server versions and its options; node lists in settings
// and commands are matched against it.
#pragma once

#include "kelvo/server/clienttypes.h"

#include <QString>
#include <QStringView>

#include <cstdint>

enum TClientDefOption : uint8_t {
    cdoNoDirectResetIfProcessing = 0x01,
    cdoStdStatPrint = 0x02,
    cdoTestDBDate = 0x04,
    cdoTestDBDate_SelfOnly = 0x08,
    cdoTestDBDate_StopClient = 0x10,
    cdo_DEPRECATED_NoResetIfLoggedIn = 0x20,
};
using TClientDefOptions = uint8_t;

struct TClientDef
{
    TClientType ClientType = ctUndefined;
    int32_t ClientNumber = 0;
    QString DefNodename;
    QString NodePrefix;
    QString Description;
    QString MinClientVer;
    QString MinServerVer;
    TClientDefOptions Options = 0;
};

// A set of client types: bit n is the type n.
using TClientTypes = uint16_t;
constexpr TClientTypes ClientTypeBit(TClientType Type)
{
    return TClientTypes(1u << Type);
}

// The table row of the type (ClientNumber 0).
TClientDef ClientDefOfType(TClientType Type);
// "%APPVER%" becomes AppVersion and "%APPVER3VER%" its first three parts + ".0" in every row.
void ResolveClientDefVersions(QStringView AppVersion);
// Back to the built-in table (tests).
void ResetClientDefs();

QString NodePrefixOrName(const TClientDef &Def);
// The first row that matches: a prefix (exact case) followed by a number 1 to 20, or the
// default node name exactly; else the ctUndefined row.
void ClientDefOfNode(QStringView NodeName, TClientDef &Def);
TClientType ClientTypeOfNode(QStringView NodeName, int32_t &ClientNumber);
// The byte a client kind gives the sort key of a sales unit held on its node.
uint8_t ClientTypeSortByte(TClientType Type);
// The kind of an item identifier: "P" for a leading digit, "D", "G" or "V" as they stand
// (case ignored), else empty.
void ItemKindLetter(QStringView Id, QString &Letter);
bool IsNodeOfClientTypes(QStringView NodeName, TClientTypes Types, bool AllowBarePrefix);

// IsNodeInNodeList options.
enum : int {
    ninlRefuseEmptyNode = 0x1,
    ninlEmptyListAdmitsAll = 0x2,
};
// Whether the ","-list of nodes admits the node (prefixes stand for all their instances; "*"
// admits every node unless the compatibility switch "zu" is on).
bool IsNodeInNodeList(QStringView NodeName, QStringView NodeList, int Options);
