// Record tables: each row the XML element in which the server delivered it, keyed by a field;
// the SQL recipe of the reload, a one-record refresh and update scripts; field access, option
// checks and hardware-id lookups; the local ("CX") table variants and the writable table.
#pragma once

#include "kelvo/tables/wobject.h"

#include <QFlags>
#include <QString>
#include <QStringView>

#include <memory>

// Independent bits that may be combined, so a new option needs an unused power of two.
enum TReloadSetOpt {
    // Reduces the reload of a TWObjectXML to clearing it; the rows must then come by another
    // route, such as SetFromXmlData.
    rsoSkipInternalSQLReload = 0x1,
    // Update scripts write to the table under its plain name.
    rsoUpdateDBTables = 0x2,
    // Update scripts write to the table with the "CX" prefix, in addition to the plain one if both
    // bits are set.
    rsoUpdateDBCXTables = 0x4,
};
Q_DECLARE_FLAGS(TReloadSetOpts, TReloadSetOpt)
Q_DECLARE_OPERATORS_FOR_FLAGS(TReloadSetOpts)

class TReloadSet
{
public:
    TReloadSet() = default;
    // Goes back to the default state, which includes the options, the hardware-id field and the
    // local flag.
    void Clear();
    void InitReload(QStringView aTableNoCX, QStringView aReloadID, QStringView aOrderOverride,
                    QStringView aFieldsOverride);

    QString TableNoCX() const { return fTableNoCX; }
    QString ReloadID() const { return fReloadID; }
    // The field searched by the hardware-id lookups. It is empty until set, and those lookups then
    // find nothing.
    QString HWID_DBID() const { return fHWID_DBID; }
    void SetHWID_DBID(QStringView Value) { fHWID_DBID = Value.toString(); }
    bool UseLocalTables() const { return fUseLocalTables; }
    void SetUseLocalTables(bool Value) { fUseLocalTables = Value; }

    [[nodiscard]] bool GetReloadSQL(QString &sql, QStringView recordid) const;
    // Also false when neither update option is set, which callers should take as nothing to write
    // rather than as an error.
    [[nodiscard]] bool GetUpdateSQLScript(QStringView id, QStringView field, QStringView Value,
                                          QString &sql) const;

    TReloadSetOpts ReloadSetOpts;

protected:
    QString GetTableName() const;

private:
    // Stored without the "CX" prefix, which is added when SQL is built; a name that already
    // carries it would get it twice.
    QString fTableNoCX;
    QString fReloadID;
    // Empty means ordered by the id field.
    QString fOrderOverride;
    // Empty means all fields.
    QString fFieldsOverride;
    QString fHWID_DBID;
    // Chooses the table that is read and has no influence on the one that is written.
    bool fUseLocalTables = false;
};

// Adds the SQL recipe to a keyed table but does not use it; running it is left to derived classes.
class TWObjectRS : public TWObject
{
public:
    explicit TWObjectRS(ObjectRef aSender);
    // The recipe can be changed even through a const table, because the constness of the pointer
    // doesn't extend to what it points to.
    TReloadSet &ReloadSet() const { return *fReloadSet; }

protected:
    std::unique_ptr<TReloadSet> fReloadSet;
};

// Rows hold XML text, so a field read searches the row's text each time; code that needs one field
// often should keep the result.
class TWObjectXML : public TWObjectRS
{
public:
    explicit TWObjectXML(ObjectRef aSender);

    QString XGetFieldByIndex(int index, QStringView field, QStringView DefaultValue) const;
    QString XGetField(QStringView id, QStringView field, QStringView DefaultValue) const;
    long double XGetFieldEByIndex(int index, QStringView field, long double DefaultValue) const;
    long double XGetFieldE(QStringView id, QStringView field, long double DefaultValue) const;
    bool XGetFieldEProc(QStringView id, QStringView field, long double Amount100Proc,
                        long double fDefValue, long double &Amount) const;
    bool XCheckFieldOptionByIndex(QStringView opt, int index, QStringView field) const;
    bool XCheckFieldOption(QStringView opt, QStringView id, QStringView field) const;
    QString GetFirstIDFromOptions(QStringView fIDField, QStringView fOptField,
                                  QStringView fWithOptions, QStringView fWithoutOptions) const;
    int IndexOfHWPass(QStringView hwpass) const;
    bool IDFromHWIDEx(QStringView hwpass, QString &ID) const;
    QString IDFromHWID(QStringView hwpass) const;
    void SetFromXmlData(QStringView xmldata);
    bool UpdateRecordIDFromDB(QStringView id);

    void XSrvReload(TReloadMode fReloadMode, bool fShowProgress) override;

protected:
    // Flags: 1 clear first, 2 mark loaded afterwards.
    void LoadFromXMLRows(QStringView xml, QStringView idField, TInitDataAfter fInitAfter,
                         TInitDataAfterOpts fInitAfterOpts, int flags);
    // A failed query loads nothing and leaves the table as it was (cleared with flag 1).
    void LoadFromQuery(QStringView sql, QStringView idField, TInitDataAfter fInitAfter,
                       TInitDataAfterOpts fInitAfterOpts, int flags);
};

class TWObjectLT : public TWObjectRS
{
public:
    TWObjectLT(ObjectRef aSender, bool aUseLocalTables);
    using TWObjectRS::XSrvReload;
    // This overload would hide the inherited two-argument one, hence the using declaration above
    // it.
    virtual void XSrvReload(TReloadMode fReloadMode, bool fShowProgress, bool fReloadOnlyIfIsLocal);
};

class TWObjectXMLLT : public TWObjectXML
{
public:
    TWObjectXMLLT(ObjectRef aSender, bool aUseLocalTables);
    using TWObjectXML::XSrvReload;
    // With the last argument true, a table that isn't local is left alone and keeps its rows and
    // loaded state.
    virtual void XSrvReload(TReloadMode fReloadMode, bool fShowProgress, bool fReloadOnlyIfIsLocal);
};

class TWObjectXMLLTSet : public TWObjectXMLLT
{
public:
    TWObjectXMLLTSet(ObjectRef aSender, bool aUseLocalTables);

    // False for an unknown id; a record is never created by a write.
    bool XSetField(QStringView id, QStringView field, QStringView value);
    // A write the server refuses is recorded in the session's error object and the row is
    // fetched again.
    bool XSetFieldByIndex(int index, QStringView field, QStringView value);
    // Works on a comma-separated list held in one field and writes the whole field back.
    bool ChangeFieldOptions(QStringView id, QStringView field, QStringView setopt,
                            QStringView resopt, QStringView xoropt);

    bool DoSendToServer() const { return fDoSendToServer; }
    void SetDoSendToServer(bool Value) { fDoSendToServer = Value; }

protected:
    // The constructor replaces this default according to the kind of application. When false, a
    // write ends after the row in memory and the update script, if there is one.
    bool fDoSendToServer = true;
};
