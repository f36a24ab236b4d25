// One command line split into a command group, a command name and up to 30 parameters, each
// parameter prepared (quotes, "$" escapes, folder, text and parameter macros). Three syntaxes:
// NAME(p1,p2), NAME=p1#p2 and the blank-separated NAME p1 p2.
#pragma once

#include "framework/base/baseclasses.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <initializer_list>
#include <vector>

class TStringList;

enum TCmdParsStyle { cpsStandard = 0, cpsDosParams = 1 };

// The most parameters a command keeps.
constexpr int CmdParsMaxParams = 30;

// What a secret mark of a command's parameters hides: the whole text, the password of the
// user-info part of the address it gives, or the text from one of its ","-pieces to its end (a
// device's password piece, with every "," the password holds).
enum class TParSecret : uint8_t { Whole, AddressPassword, FromPiece };

struct FtpTextSpan;
// Where a partial mark lies in the text of its parameters (a length of 0 when it finds nothing).
// Piece counts the text's ","-pieces from 1, inside one opening quote (" or ') and its closing
// one: AddressPassword looks for the address from that piece on (from the start for 0).
FtpTextSpan ParSecretSpan(QStringView Text, TParSecret Kind, int Piece);
// Whether the address in Text from its Piece-th ","-piece (as ParSecretSpan reads it) holds the end
// of its host part (ftpAddressHostEnded).
bool ParAddressHostEnded(QStringView Text, int Piece);

class TQZCmdPars
{
public:
    TQZCmdPars();

    // Always empties the three lists and the name; the prepared lines and the source line too
    // unless fOnlyParamsAndCmd.
    void Clear(bool fOnlyParamsAndCmd);
    void Assign(const TQZCmdPars &source);
    void SetCmdParamsStyleEx(TCmdParsStyle aCmdParsStyle, QStringView aCmdParamsSeparator,
                             QStringView aParamsSeparator);
    void SetParOptions(QStringView Value);
    QString ParOptions() const { return fParOptions; }
    TCmdParsStyle CmdParsStyle() const { return fCmdParsStyle; }
    const QString &CmdParamsSeparator() const { return fCmdParamsSeparator; }
    const QString &ParamsSeparator() const { return fParamsSeparator; }

    bool ParExists(int index, bool fUseNFXValue) const;
    QString GetCmdParDef(int index, QStringView fDefault, bool fIfEmptyUseDefaultToo,
                         bool fUseNFXValue) const;
    QString GetCmdPar(int index) const;
    // The same, read in place (a null text outside the list): valid until the line changes.
    const QString &CmdParText(int index) const;
    void SetCmdPar(int index, const QString &Value);
    QString CmdPar(int index) const { return GetCmdPar(index); }
    // The raw text of an entry, empty outside the list.
    QString CmdParOri(int index) const;
    // Entries of the processed list, the name included.
    int Count() const { return int(m_parCount); }

    void SetCmdFull(const QString &Value);
    const QString &CmdFull() const { return fcmdFull; }
    const QString &CmdGrp() const { return fCmdGrp; }
    const QString &CmdCmd() const { return fCmdCmd; }
    const QString &AllParamsPrepared() const { return fAllParamsPrepared; }
    QString AllParamsAndCmdPrepared() const { return fAllParamsAndCmdPrepared; }
    const QString &OriginalDataSrc() const { return fOriginalDataSrc; }

    void FillFromData(QStringView fData);
    // As above; the line is kept as OriginalDataSrc shared, not copied.
    void FillFromData(const QString &fData);
    bool FillFromPascal(QStringView fData, bool fClearBefore);
    void FillFromDataUseSetSepar(QStringView fData);
    void FillFromCommands(QStringView fCommands, int fSkipCnt);
    void FillFromCommandLine();
    // Whether Other parses a line as this one does: style, separators, options, own groups.
    bool SameParseSettings(const TQZCmdPars &Other) const;
    // What a fill leaves (name, group, parameters, prepared lines), taken from Source.
    void AssignParsed(const TQZCmdPars &Source);

    // "%name%" placeholders of every processed entry (the name too) joined from fVariables.
    void ReplaceCustomVariables(const TStringList *fVariables, bool fReplaceNonExisting);
    QString GetPreparedLineData(bool aGetCmdFull, bool aGetPars, bool aWithTextQualifier) const;

    QString PrepareParamText(QStringView Text, bool aNoUnquote, bool aNoDollarDecode,
                             bool aOemConv) const;
    // As above; a text the preparation leaves as it is comes back shared, not copied.
    QString PrepareParamText(const QString &Text, bool aNoUnquote, bool aNoDollarDecode,
                             bool aOemConv) const;
    // PrepareParamText(Text, false, false, false) would give Text back as it is.
    bool KeepsLineText(QStringView Text) const { return keepsParamText(Text, false, false, false); }

    // Parameters dropped by the last fill for being beyond the limit.
    int DroppedParams() const { return fDroppedParams; }
    // The separator the last fill cut the parameters at: "," in the call form, the parameter
    // separator in the assignment form, a blank in the blank-separated form.
    QString FillSeparator() const;

    // The parameters First to Last (one text the fill cut at its separators) hold a secret.
    // Every text made of the command shows it as the log's mask. A fill clears the marks.
    void MarkParSecret(int First, int Last, TParSecret Kind, int Piece = 0);
    void ClearParSecrets() { fSecretMarks.clear(); }
    bool IsParSecret(int index) const;
    bool HasSecretPars() const { return !fSecretMarks.isEmpty(); }
    // AllParamsAndCmdPrepared with the secret parameters shown as the mask.
    QString ShownParamsAndCmdPrepared() const
    {
        return fSecretMarks.isEmpty() ? fAllParamsAndCmdPrepared : shownMaskedParamsAndCmd();
    }
    // OriginalDataSrc with the secret parameters shown as the mask; the mask alone when a
    // parameter's text is not found in it.
    QString ShownOriginalDataSrc() const;
    // The texts of OriginalDataSrc that ShownOriginalDataSrc shows as the mask; none when a
    // parameter's text is not found in it.
    QStringList SecretSourceTexts() const;
    // The parameters whose text in OriginalDataSrc overlaps the span From, Size (an empty
    // parameter inside it too); false when the span meets none or the texts are not found there.
    bool ParsAtSource(qsizetype From, qsizetype Size, int &First, int &Last) const;
    // The text of the parameters First to Last as OriginalDataSrc holds them, separators and
    // quotes included; empty when their texts are not found there.
    QString OriginalParsText(int First, int Last) const;

    QString UserCmdGrpsAllowed;
    // Where the warning about dropped parameters is shown besides the log (none at creation).
    TQZEventPString OnDisplayLog;

    bool fParOptSkipFromCSVField = false;
    bool fParOptSkipFromXMLTXTStr = false;
    bool fParOptSkipFromXMLTXTStrAll = false;
    bool fParOptSkipReplaceStdDir = false;
    bool fParOptSkipReplaceOthers = false;
    bool fParOptReplaceEnvVar = false;
    bool fParOptSkipReplaceCmdVars = false;
    bool fParOptNoPascalFormat = false;
    bool fParOptIntUseConvertedValue = false;

private:
    // The line's texts and parameter lists, the same in a saved copy and a kept parsed form.
    void assignLine(const TQZCmdPars &Source);
    // The fills of a line given as a view; Whole, when given, is a text equal to the view that
    // OriginalDataSrc (or the name, in the assignment form without a separator) shares.
    void fillFromData(QStringView Data, const QString *Whole);
    // Open, when known, is where the first "(" of Data is.
    bool fillFromPascal(QStringView Data, const QString *Whole, bool ClearBefore,
                        qsizetype Open = -1);
    void fillFromDataUseSetSepar(QStringView Data, const QString *Whole);
    // The call form read into a cleared parser: false when the line is not in it, else the
    // parameters kept and those dropped beyond the limit.
    bool readCallForm(QStringView Data, const QString *Whole, qsizetype Open, int &Kept,
                      int &Dropped);
    // Clear but for the raw entries past the name, which a fill writes over.
    // NameFollows: the name's texts are left for the setCmdName (or clearName) that follows.
    void clearLine(bool OnlyParamsAndCmd, bool NameFollows = false);
    void clearName();
    // The raw entries from Keep on given up.
    void dropRawTexts(qsizetype Keep);
    // The raw entry at index, in its old buffer when nobody else holds that.
    void putRawText(int index, QStringView Text);
    void setSource(QStringView Data, const QString *Whole);
    // SetCmdFull of a name given as a view (Whole as above).
    void setCmdName(QStringView Name, const QString *Whole);
    // SetCmdParRaw of a text given as a view: the raw entry takes a buffer of the last line.
    void setCmdParRawView(int index, QStringView Text, bool aNoUnquote, bool aOemConv);
    bool keepsParamText(QStringView Text, bool aNoUnquote, bool aNoDollarDecode,
                        bool aOemConv) const;
    void SetCmdParRaw(int index, const QString &Text, bool aNoUnquote, bool aOemConv);
    void UpdatePreparedLines();
    // The blank-separated form from its items, the first SkipCnt dropped.
    void fillFromItems(QStringList Items, int SkipCnt);
    // Parameters beyond the limit are dropped, but never without a word.
    void warnDropped(int dropped);

    QString fAllParamsAndCmdPrepared;
    QString fAllParamsPrepared;
    QString fcmdFull;
    QString fCmdGrp;
    QString fCmdCmd;
    QStringList fparListOri;
    // The prepared lists are in use up to their counts; past them they hold null texts.
    QStringList fparList;
    QStringList fparListNFX;
    qsizetype m_parCount = 0;
    qsizetype m_nfxCount = 0;
    // Entries held once (most lines): where a bit of m_parsAsRaw is set, the parameter's
    // prepared entries (fparList, fparListNFX) are its raw one; with m_nameAsFull the name's
    // entries (fparList, fparListOri) are fcmdFull. Such an entry is never written to the lists,
    // which hold a null text there.
    quint32 m_parsAsRaw = 0;
    bool m_nameAsFull = false;
    // Parameter index (below 32) taken as its raw text.
    void shareRaw(qsizetype index);
    const QString &par(qsizetype index) const;
    const QString &parNFX(qsizetype index) const;
    const QString &parOri(qsizetype index) const;
    // The entries at index written out (or all of them), before one of them is set alone.
    void ownEntries(qsizetype index);
    void ownAllEntries();
    QString fOriginalDataSrc;
    QString fCmdParamsSeparator;
    QString fParamsSeparator;
    TCmdParsStyle fCmdParsStyle = cpsStandard;
    QString fParOptions;
    int fDroppedParams = 0;
    enum class FillForm : uint8_t { Assignment, Call, Blanks };
    FillForm fFillForm = FillForm::Assignment;
    struct SecretMark
    {
        int first;
        int last;
        TParSecret kind;
        int piece;
    };
    QList<SecretMark> fSecretMarks;
    // Marks merged where they overlap, in the order of their parameters: a group holding a whole
    // secret, or marks that start at different parameters, is a whole secret; otherwise each of
    // its partial marks hides its part.
    struct SecretGroup
    {
        int first;
        int last;
        bool whole;
        QList<SecretMark> parts;
    };
    QList<SecretGroup> secretGroups() const;
    // ShownParamsAndCmdPrepared of a line with secret marks.
    QString shownMaskedParamsAndCmd() const;

    // What one parser keeps from line to line to spare allocations; a copy starts empty.
    struct Scratch
    {
        Scratch() = default;
        Scratch(const Scratch &) {}
        Scratch &operator=(const Scratch &) { return *this; }
        // Texts of the last line that nobody else holds: their buffers take the next line's.
        std::vector<QString> spare;
        // The last command names with their group and command parts (the names of a script
        // are few), each for the own groups it was split with.
        struct Name
        {
            QString full;
            QString group;
            QString cmd;
            QString userGroups;
        };
        std::array<Name, 8> names;
        int nextName = 0;
        // The split of the last long name, never looked up.
        Name longName;
    };
    // Gives the buffer of Text to the spare ones when nobody else holds it; Text becomes null.
    void spareText(QString &Text);
    // Text in a spare buffer, or a new text.
    QString takeText(QStringView Text);
    // The parts one after another in the last spare buffer; there must be one.
    QString takeJoined(std::initializer_list<QStringView> Parts);
    const Scratch::Name &nameParts(QStringView Name, const QString *Whole);
    Scratch m_scratch;
    // Where each parameter's text lies in OriginalDataSrc, each looked for after the one before.
    bool sourceSpans(QList<qsizetype> &Starts, QList<qsizetype> &Ends) const;
    // The same, cut from OriginalDataSrc as the fill cut it (the call and assignment forms);
    // false when the parameters are no longer its cells.
    bool cutSpans(QList<qsizetype> &Starts, QList<qsizetype> &Ends) const;
};
