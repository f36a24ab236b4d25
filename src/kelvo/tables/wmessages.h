// The table of the POS system's configurable texts and print templates (MSG), keyed by message
// id: a message joins its template with data, message variables and other messages. The table
// also keeps the message variables ("F_" names) and refreshes the context texts after loads.
#pragma once

#include "framework/text/stringlist.h"
#include "kelvo/tables/wmessagelist.h"
#include "kelvo/tables/wobjectxml.h"

#include <QFlags>
#include <QSet>
#include <QString>
#include <QStringView>

#include <cstdint>

class TErr;

enum TWMessageOption { wmoSkipInitCTXTOnReload = 0x1 };
Q_DECLARE_FLAGS(TWMessageOptions, TWMessageOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TWMessageOptions)

class TWMessages : public TWObjectLT
{
public:
    TWMessages(ObjectRef aSender, bool aUseLocalTables);

    TWMessageList &WmsLst() { return FWmsLst; }
    const TWMessageList &WmsLst() const { return FWmsLst; }
    bool MsgLoaded() const { return DataLoaded(); }

    int XCount() const override;
    bool XExists(QStringView id) const override;
    QString XGetLabel1(QStringView id) const;
    QString XGetData(QStringView id) const;
    QString XGetDataDef(QStringView id, QStringView DefaultValue) const;
    QString XGetMsg3(QStringView id, const QString &adata, bool downorchk);
    QString XMsgJoin(QStringView msg, const QString &adata, bool downorchk);
    QString GetDef(QStringView msgid, const QString &data, bool downorchk,
                   QStringView DefaultValue);
    // The message text into text; text stays as it was (the default) for a missing message.
    bool GetDef(QStringView msgid, QString &text);
    // The message joined with a record into text.
    void XGetMsg3(QStringView id, const QString &adata, QString &text);
    QString XGetMsgDefEasy(QStringView msgid, QStringView def);
    QString GetDefTmp(QStringView msgid, QStringView prntemplate, const QString &data,
                      bool downorchk, QStringView DefaultValue);
    QString GetDefSub(QStringView msgid, QStringView subtyp, const QString &data, bool downorchk,
                      QStringView DefaultValue);
    QString GetOrJoin(QStringView idormsg, const QString &data, bool downorchk,
                      QStringView DefaultValue, bool fReplaceExtraVars);
    // "SYS$DIRECT", "SYS$REFUND2", "SYS$REFUND" and "SYS$ADDSTORE" by their context texts.
    static QString ReplaceExtraVars(QStringView where);
    // "~id~" by the data of message id; references to missing messages are removed.
    void ReplaceStaticCTXT(QString &what);

    void SetFVar(QStringView what, const QString &value);
    void SetFVar(QStringView what, int64_t value);
    QString GetFVar(QStringView what) const;
    void SetFVarFromXML(TErr *fErrLink, QStringView xml, bool fUseOverrideValue,
                        const QString &fOverrideValue, bool fLog);
    // "F_" + the name with its ASCII letters in upper case.
    static QString FVarName(QStringView what);

    using TWObjectLT::XSrvReload;
    void XSrvReload(TReloadMode fReloadMode, bool fShowProgress) override;
    void XSrvReload(TReloadMode fReloadMode, bool fShowProgress,
                    bool fReloadOnlyIfIsLocal) override;
    void InitDataAfter(TInitDataAfter fInitAfter, TInitDataAfterOpts fInitAfterOpts) override;
    void Clear() override;
    void SaveReloadLines(QStringList &lines) const override;
    void LoadReloadLines(QStringList &lines) override;

    bool FVarsUsed = false;
    TWMessageOptions WMessageOptions;

protected:
    void PrepareMessages();
    QString ReplaceTildeRefs(int &depth, const QString &text, bool fRemoveMissing,
                             TwmoGetDataType kind);
    void ResolveMessageRefs(int &depth, TWMessageData *msg, bool fRemoveMissing);

private:
    // Bounds on following references within one call: the messages being expanded (a reference
    // back to one of them is a cycle) and the work done, in characters written plus a share per
    // reference, against a budget set from the size of the input. A reference past them stays
    // as written and the log names its message once per call.
    struct RefGuard
    {
        bool open = false;
        int depth = 0;
        QSet<const TWMessageData *> active;
        QSet<QString> logged;
        qint64 spent = 0;
        qint64 budget = 0;
    };
    class RefScope;
    class RefEntry;

    TWMessageData *message(QStringView id) const;
    void loadFromRows(const QString &reply);
    void expandHashRefs(TWMessageData *msg, RefGuard &guard);
    enum TRefStep { rsFollow, rsUnresolved, rsKeep };
    TRefStep followRef(RefGuard &guard, const TWMessageData *msg, QStringView id, int depth);
    void logRefCut(RefGuard &guard, QStringView why, QStringView id);
    qint64 tableTextSize() const;

    TWMessageList FWmsLst;
    TStringList FStrLstfv;
    // Names of the message items that only hold a variable.
    QSet<QString> m_varItems;
    RefGuard m_joinRefs;
    RefGuard m_tildeRefs;
};
