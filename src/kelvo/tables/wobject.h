// The roots of every POS data table: where its data comes from, whether it is loaded and whom
// to tell after a change (TWObjectBase), and the rows as an ordered keyed list that travels as
// the reload text of "GETRELOADDATA" (TWObject).
#pragma once

#include "framework/base/appobjects.h"
#include "framework/text/matchoptions.h"
#include "kelvo/server/appmodulecmd.h"
#include "kelvo/tables/foldedindex.h"

#include <QFlags>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// Bits of a server query's data options (the option codes the session sends).
using TGetAsDataOpts = uint32_t;
inline constexpr TGetAsDataOpts gxtXmlHTMLEntEncode = qobEHtm; // text fields with HTML entities
inline constexpr TGetAsDataOpts gxtTrimText = qobTrim;         // text fields trimmed

enum TReloadMode { rmServerDataCmd, rmSelectFromDB };
enum TReloadDataType : uint8_t {
    rdtUnknown,
    rdtWDescriptor,
    rdtWMessage,
    rdtWDevices,
    rdtWTax,
    rdtWGConfig,
    rdtWPermits,
    rdtWCash,
    rdtWPay,
    rdtWSys,
    rdtWExch,
    rdtWPrcLvl,
    rdtWRebate,
    rdtWRebDep,
    rdtWPrc,
    rdtWShedule,
    rdtEAN,
    rdtWMacro,
    rdtWCxCmd,
};
enum TInitDataAfter { idaAfterReLoad, idaAfterSetData, idaRecordUpdate };
enum TInitDataAfterOpt { idaoRecordChanged = 0x1 };
Q_DECLARE_FLAGS(TInitDataAfterOpts, TInitDataAfterOpt)
Q_DECLARE_OPERATORS_FOR_FLAGS(TInitDataAfterOpts)
// TGetItemDataRes: the session's item lookup result.

// The TAB of the reload request and the progress caption of each kind.
QString ReloadTypeName(TReloadDataType Type);
QString ReloadTypeCaption(TReloadDataType Type);

class TAppModuleBase;
class TWObjectBase;
using TWObjectUpdateEvent = std::function<void(TWObjectBase *table, TInitDataAfter fInitAfter,
                                               TInitDataAfterOpts fInitAfterOpts)>;

class TWObjectBase : public TListObject
{
public:
    explicit TWObjectBase(ObjectRef aSender);
    ~TWObjectBase() override = default;
    TWObjectBase(const TWObjectBase &) = delete;
    TWObjectBase &operator=(const TWObjectBase &) = delete;

    bool DataLoaded() const { return fDataLoaded; }
    TAppModuleBase *CDBConOrAppModule() const { return fCDBConOrAppModule; }
    TReloadDataType ReloadDataType() const { return fReloadDataType; }
    QString ClassName() const;

    // The session the table sends its requests to (not owned).
    void InitSourceObj(TAppModuleBase *aCDBConOrAppModule);
    virtual void InitDataAfter(TInitDataAfter fInitAfter, TInitDataAfterOpts fInitAfterOpts);
    virtual void XSrvReload(TReloadMode fReloadMode, bool fShowProgress);
    virtual void Clear();

    QString RunQueryResWO(QStringView aSQL, TGetAsDataOpts aGetXMLAsTypes,
                          QStringView fDefaultValue) const;
    // The query's reply, False when it failed.
    [[nodiscard]] bool RunQueryWO(QStringView aSQL, TGetAsDataOpts aGetXMLAsTypes,
                                  QString &res) const;
    bool RunScriptWO(QStringView aSQL) const;
    QString SendCMDResWO(QStringView inal, QStringView tab, QStringView par) const;

    TWObjectUpdateEvent OnAfterUpdate;

protected:
    void SetDataLoaded(bool aLoaded, TInitDataAfter fInitAfter, TInitDataAfterOpts fInitAfterOpts);
    virtual void DoAfterUpdate(TInitDataAfter fInitAfter, TInitDataAfterOpts fInitAfterOpts);

    bool fDataLoaded = false;
    TAppModuleBase *fCDBConOrAppModule = nullptr;
    TReloadDataType fReloadDataType = rdtUnknown;
};

// A table as an ordered keyed list: ids compared ignoring case, first match wins, entries keep
// their insertion order. Lookups go through an index of the case-folded ids.
class TWObject : public TWObjectBase
{
public:
    explicit TWObject(ObjectRef aSender);

    QString GetReloadDataType() const { return fReloadDataTypeText; }
    QString ReloadData() const;
    void SetReloadData(QStringView Value);

    void Clear() override;
    virtual void SaveReloadLines(QStringList &lines) const;
    virtual void LoadReloadLines(QStringList &lines);
    virtual int XCount() const;
    virtual QString XGet(QStringView id, QStringView fDefValue = {}) const;
    virtual bool XExists(QStringView id) const;

    bool IsIndexOK(int index) const;
    int XGet_Index_FromID(QStringView id) const;
    QString XGet_ID_FromIndex(int index) const;
    QString XGetByIndex(int i, QStringView fDefValue) const;
    // Writes the value (an empty one too) and announces the update.
    bool XSetByIndex(int i, const QString &value);
    // Removes the entry; False for an invalid index.
    bool XDeleteByIndex(int i);
    TGetItemDataRes GetItemData(QStringView id, QString &data) const;
    void Assign(const TWObject *Source);
    bool ReloadByDataCmd(bool fSkip);

protected:
    static void PushReloadLine(QStringList &lines, QStringView text);
    static void PopReloadLine(QStringList &lines, QString &text);
    void DoRecordUpdate(TInitDataAfterOpts fInitAfterOpts);

    // The rows: appended without a lookup, or the value of an existing id replaced.
    int AppendEntry(const QString &id, const QString &value);
    void SetEntryValue(int index, const QString &value);
    // Comma text of the entries (id, 0x1F, value) and back.
    QString EntriesCommaText() const;
    void SetEntriesCommaText(QStringView text);

    QString fReloadDataTypeText;

private:
    void rebuildIndex();

    std::vector<std::pair<QString, QString>> FStrLst;
    FoldedIndex m_index;
};
