// The actions of the file-processing commands, one routine per action code.
#include "filecommands.h"

#include "framework/base/appfolders.h"
#include "framework/base/errorobject.h"
#include "framework/base/fileattributes.h"
#include "framework/base/fileutils.h"
#include "framework/base/fileversion.h"
#include "framework/base/inifiles.h"
#include "framework/base/lineprocessor.h"
#include "framework/base/owntextfile.h"
#include "framework/base/pictures.h"
#include "framework/base/stopsignal.h"
#include "framework/base/textmacros.h"
#include "framework/commands/qzcommand.h"
#include "framework/formats/filetextconvert.h"
#include "framework/formats/lineprocessorex.h"
#include "framework/formats/nodepaths.h"
#include "framework/formats/xmldocument.h"
#include "framework/formats/xmlfileops.h"
#include "framework/formats/xmlmerge.h"
#include "framework/formats/xmlnodeaccess.h"
#include "framework/services/csvrewrite.h"
#include "framework/text/charclasses.h"
#include "framework/text/csvprocessor.h"
#include "framework/text/encodings.h"
#include "framework/text/matchoptions.h"
#include "framework/text/pieces.h"
#include "framework/text/safeformat.h"
#include "framework/text/scrambler.h"
#include "framework/text/seplists.h"
#include "platform/fileidentity.h"
#include "platform/fileops.h"
#include "platform/filereplace.h"
#include "platform/lockedfile.h"
#include "platform/ownedtempfolder.h"
#include "platform/paths.h"
#include "platform/runfolders.h"
#include "platform/sysinfo.h"
#include "platform/targetremoval.h"

#include <QFile>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Enough of a file's start to see which line end it uses.
constexpr int kLineEndWindow = 64 * 1024;

TQZCommand *cmd(TFileProcFileCmd *d)
{
    return d->QZCommandLink;
}

QString par(TFileProcFileCmd *d, int index)
{
    return cmd(d)->GetPar(index);
}

QString parDef(TFileProcFileCmd *d, int index, QStringView def)
{
    const QString value = par(d, index);
    return value.isEmpty() ? def.toString() : value;
}

// The outcome goes before what the backup noted.
void setOutcome(TFileProcFileCmd *d, const QString &text)
{
    d->LogStr.prepend(text);
}

void addError(TFileProcFileCmd *d, int32_t code, const QString &detail)
{
    if (TErr *err = cmd(d)->ErrLink())
        err->AddError(cmd(d), code, detail, aeoLogError);
}

// A file that could not be read or written gives the action's False result.
bool failed(TFileProcFileCmd *d, int32_t code, const QString &file)
{
    addError(d, code, file);
    d->CmdResult = false;
    return false;
}

// Reads the file in its own encoding, lets the edit change the text and writes it back (after
// the backup, unless aBackup is off) when it changed or aAlways. Answers whether it was written.
template <typename Edit>
bool rewriteText(TFileProcFileCmd *d, Edit edit, bool aAlways = false, bool aBackup = true)
{
    const QString file = d->FileNameWithPath();
    TOwnTextFile text;
    if (!text.Load(file))
        return failed(d, cErrCodeFileIO, file);
    const QString before = text.Text;
    edit(text.Text);
    if (!aAlways && text.Text == before)
        return false;
    if (aBackup && !d->DoBackIfSet())
        return false;
    d->FileChanged = true;
    if (!text.Save(file))
        return failed(d, cErrCodeFileAccess, file);
    return true;
}

// ---- Version listing

void showVers(TFileProcFileCmd *d)
{
    const QString file = d->FileNameWithPath();
    const QString version = GetFileVersionText(file, cmd(d)->GetParBoolDef(3, false));
    d->CmdResult = version;
    if (version.isEmpty())
        return;
    const QString format = parDef(d, 2, u"%-50.50s %s");
    const QString shortName = ShortenFilePath(file, d->RootOfSearchPath, 20);
    d->LogStr = format.count(u'%') <= 1 ? SafeFormat(format, {version})
                                        : SafeFormat(format, {shortName, version});
}

// ---- XML

void niceXML(TFileProcFileCmd *d)
{
    d->LogStr = u"found"_s;
    if (!d->DoBackIfSet())
        return;
    d->FileChanged = true;
    const QString version = par(d, 4);
    if (!version.isEmpty())
        SetAppVersionTextOverride(version);
    const bool ok = NiceFormatXMLFile(d->FileNameWithPath(), cmd(d)->GetParIntDef(2, 10),
                                      parDef(d, 3, u"record"), cmd(d)->ErrLink());
    if (!version.isEmpty())
        SetAppVersionTextOverride({});
    if (!ok)
        return;
    d->CmdResult = true;
    d->LogStr += u", processed"_s;
}

// A stamp that fails reports the failure, not "processed".
void stampXML(TFileProcFileCmd *d, bool withChecksum)
{
    if (!d->DoBackIfSet())
        return;
    d->FileChanged = true;
    QString options = par(d, 2);
    if (withChecksum)
        AddUniqueItems(u"4", options);
    bool ok = false;
    try {
        ok = StampXMLFileByOptions(d->FileNameWithPath(), options, par(d, 4), par(d, 3),
                                   cmd(d)->ErrLink());
    } catch (...) {
        if (TErr *err = cmd(d)->ErrLink())
            err->AddErrorCurrentException(cmd(d)->CmdPars()->CmdCmd(), false, true);
        ok = false;
    }
    d->CmdResult = ok;
    if (ok)
        setOutcome(d, u"found, processed"_s);
}

// The node's text; empty when the file or the node cannot be read.
QString readXMLNodeText(const QString &file, QStringView path)
{
    std::unique_ptr<TALXMLDocument> doc = XMLDocCreate();
    if (!doc || !FileExists(file) || !XMLDocLoadFile(doc.get(), file))
        return {};
    const TALXMLNode node = FindNodePath(doc->DocumentElement(), path, true);
    QString text;
    if (!node.isNull())
        NodeValueDef(node, {}, true, text);
    return text;
}

void setXMLOptions(TFileProcFileCmd *d)
{
    const QString file = d->FileNameWithPath();
    const QString path = par(d, 2);
    const QString oldList = readXMLNodeText(file, path);
    QString newList = oldList;
    ChangeListItems(par(d, 3), par(d, 4), par(d, 5), u",", newList);
    d->LogStr = u"found"_s;
    if (newList == oldList)
        return;
    if (!d->DoBackIfSet())
        return;
    d->FileChanged = true;
    const bool create = cmd(d)->CheckOptionPar(u"1", 6);
    bool changed = false;
    if (!SetXMLFileNode(file, path, newList, changed, cmd(d)->CheckOptionPar(u"2", 6), create,
                        create, cmd(d)->ErrLink()))
        return;
    d->CmdResult = true;
    d->LogStr += u", changed "_s + oldList + u" to "_s + newList;
}

void setXMLField(TFileProcFileCmd *d)
{
    if (!d->DoBackIfSet())
        return;
    const bool create = cmd(d)->CheckOptionPar(u"1", 4);
    bool changed = false;
    if (!SetXMLFileNode(d->FileNameWithPath(), par(d, 2), par(d, 3), changed,
                        cmd(d)->CheckOptionPar(u"2", 4), create, create, cmd(d)->ErrLink()))
        return;
    d->FileChanged = true;
    d->CmdResult = true;
    setOutcome(d, u"found, processed"_s);
}

void sortXML(TFileProcFileCmd *d)
{
    if (!d->DoBackIfSet())
        return;
    const int kind = std::clamp(cmd(d)->GetParIntDef(4, 0), int(saString), int(saCharInt64NC));
    bool changed = false;
    const bool ok =
        SortXMLFileItems(cmd(d)->ErrLink(), d->FileNameWithPath(), par(d, 2), par(d, 3), changed,
                         TXMLSortAs(kind), cmd(d)->CheckOptionPar(u"1", 5), false);
    d->CmdResult = ok;
    if (ok && changed) {
        d->FileChanged = true;
        setOutcome(d, u"found, sorted"_s);
    }
}

// ---- Ini

// The answer is whether the value is stored, not merely that the command ran.
void setIniField(TFileProcFileCmd *d)
{
    if (!d->DoBackIfSet())
        return;
    d->FileChanged = true;
    TIniFile ini(d->FileNameWithPath());
    const int flags = cmd(d)->CheckOptionPar(u"2", 5) ? iniProtectMode2 : 0;
    setSettingsWriteError(0);
    const bool ok = IniWriteValueTo(ini, par(d, 2), par(d, 3), par(d, 4), flags);
    d->CmdResult = ok;
    if (!ok)
        addError(d, cErrCodeFileAccess,
                 WriteFailureDetail(d->FileNameWithPath(), settingsWriteError()));
}

// ---- Whole texts

void replaceStr(TFileProcFileCmd *d)
{
    const QString search = par(d, 2);
    const QString replacement = par(d, 3);
    const QString options = par(d, 4);
    const bool written = rewriteText(
        d, [&](QString &text) { text = ReplaceTextByOptions(text, search, replacement, options); });
    if (!written)
        return;
    d->CmdResult = true;
    setOutcome(d, u"found, replaced"_s);
}

void replaceVars(TFileProcFileCmd *d)
{
    const QString options = par(d, 2);
    const bool written = rewriteText(
        d,
        [&](QString &text) {
            if (!ItemInSepList(u"1", options))
                ExpandAppMacros(text);
            if (!ItemInSepList(u"2", options))
                ExpandDirMacros(text);
            if (!ItemInSepList(u"3", options))
                ExpandEnvMacros(text);
            if (!ItemInSepList(u"4", options))
                ExpandParamStrMacros(text);
        },
        true);
    if (!written)
        return;
    d->CmdResult = true;
    setOutcome(d, u"found, processed"_s);
}

// No backup: it would keep the blocks unscrambled beside the file.
void encDecLines(TFileProcFileCmd *d)
{
    d->LogStr = u"found"_s;
    const bool encode = !cmd(d)->CheckOptionPar(u"1", 2);
    const bool decode = !cmd(d)->CheckOptionPar(u"2", 2);
    bool ran = false;
    bool changed = false;
    const bool written = rewriteText(
        d,
        [&](QString &text) {
            const QString before = text;
            bool found = false;
            ran = ProcessCryptBlocks(text, found, EncDecLinesBlockKey, decode, encode);
            changed = text != before;
        },
        false, false);
    if (!ran)
        return;
    d->LogPrefix.clear();
    d->CmdResult = changed ? written : true;
    if (written)
        d->LogStr += u", done"_s;
}

// ---- Line works

// The line processor reads and writes the file in its own encoding with its own line end (CR LF
// unless the file holds bare LF line ends), so that a file of LF lines is not taken as one line.
void setUpLineFile(TFileProcLine *line, const QString &file,
                   std::unique_ptr<const TEncoding> &owned)
{
    QFile f;
    if (!openFileForReading(f, file))
        return;
    const QByteArray head = f.read(kLineEndWindow);
    int preamble = 0;
    const TEncoding *encoding = DetectOwnTextEncoding(head, preamble, owned);
    line->SetSrcEncoding(encoding);
    const QString text =
        (encoding ? encoding : TEncoding::ANSI())->GetString(QByteArrayView(head).sliced(preamble));
    const bool bareLF = !text.contains(u"\r\n"_s) && text.contains(u'\n');
    line->SetLineSeparator(bareLF ? u"\n" : u"\r\n");
}

// Runs the line works over the file; the outcome line names the count of found lines.
void runLineWorks(TFileProcFileCmd *d, TLineProcessorEx &lp, bool readOnly, QStringView suffix)
{
    const QString file = d->FileNameWithPath();
    std::unique_ptr<const TEncoding> owned;
    TFileProcLine *line = lp.FileProcLine();
    setUpLineFile(line, file, owned);
    if (readOnly)
        line->SetProcessOptions(line->ProcessOptions() | poReadOnly);
    lp.LineWorks().UpdateFlags();
    (void)lp.ProcessLines(file);
    if (line->WasFileChanged())
        d->FileChanged = true;
    const int found = lp.LineWorks().WasFoundCount;
    if (found <= 0)
        return;
    d->CmdResult = true;
    d->LogPrefix.clear();
    d->LogStr = QString::number(found).rightJustified(5, u' ') + u" lines found in "_s + file;
    if (line->WasFileChanged())
        d->LogStr += suffix;
}

// Search type, replace type, replace-all and the read-only flag from the option letters.
bool setMatchOptions(TLineWorks &works, QStringView options)
{
    bool readOnly = false;
    ParseTextMatchOptions(options, works.SearchType, works.ReplaceType, works.MaskReplaceAll,
                          readOnly);
    return readOnly;
}

void removeLines(TFileProcFileCmd *d)
{
    TLineProcessorEx lp(cmd(d)->ErrLink());
    TLineWorks &works = lp.LineWorks();
    const bool readOnly = setMatchOptions(works, par(d, 3));
    if (!readOnly && !d->DoBackIfSet())
        return;
    works.SetSearchText(par(d, 2));
    runLineWorks(d, lp, readOnly, u", removed");
}

void replaceLines(TFileProcFileCmd *d)
{
    TLineProcessorEx lp(cmd(d)->ErrLink());
    TLineWorks &works = lp.LineWorks();
    const bool readOnly = setMatchOptions(works, par(d, 3));
    if (!readOnly && !d->DoBackIfSet())
        return;
    works.SetSearchText(par(d, 2));
    works.SetReplaceText(par(d, 4));
    works.ReplaceWith = par(d, 5);
    works.SetFoundLineOutFormat(par(d, 6));
    runLineWorks(d, lp, readOnly, u", replaced");
}

void pieceLines(TFileProcFileCmd *d)
{
    if (!d->DoBackIfSet())
        return;
    TLineProcessorEx lp(cmd(d)->ErrLink());
    TLineWorks &works = lp.LineWorks();
    const QString range = par(d, 2);
    bool ok = false;
    const int from = PieceGet(range, u",", 1).trimmed().toInt(&ok);
    works.SetPieceFrom(ok ? from : 0);
    const int count = PieceGet(range, u",", 2).trimmed().toInt(&ok);
    works.SetPieceCount(ok ? count : 1);
    works.SetPieceSepar(parDef(d, 3, u";"));
    works.SetSearchText(par(d, 4));
    const bool readOnly = setMatchOptions(works, par(d, 5));
    works.ReplaceType = trtNone;
    works.ReplaceWith = par(d, 6);
    works.FRORType = par(d, 7);
    works.SetReplaceText(par(d, 8));
    works.SetSearchText2(par(d, 9));
    runLineWorks(d, lp, readOnly, u", pieced");
}

void formatCSVLines(TFileProcFileCmd *d)
{
    TLineProcessorEx lp(cmd(d)->ErrLink());
    TLineWorks &works = lp.LineWorks();
    const bool readOnly = setMatchOptions(works, par(d, 3));
    if (!readOnly && !d->DoBackIfSet())
        return;
    works.ReplaceType = trtNone;
    works.SetPieceSepar(u";"_s);
    works.SetSearchText(par(d, 2));
    works.SetCSVLineFormat(par(d, 4));
    runLineWorks(d, lp, readOnly, u", formated");
}

// ---- CSV

QChar firstCharOr(const QString &text, QChar def)
{
    return text.isEmpty() ? def : text.front();
}

// Every record (a quoted cell may hold line ends) rewritten with the target separators.
void csvToCsv(TFileProcFileCmd *d)
{
    if (!d->DoBackIfSet())
        return;
    const bool ok =
        ConvertCSVFileFormat(cmd(d)->ErrLink(), d->FileNameWithPath(), firstCharOr(par(d, 3), u';'),
                             firstCharOr(par(d, 4), u'"'), firstCharOr(par(d, 5), u';'),
                             firstCharOr(par(d, 6), u'"'), CSVFieldStylesFromText(par(d, 2)));
    d->CmdResult = ok;
    if (!ok)
        return;
    d->FileChanged = true;
    setOutcome(d, u"found, converted"_s);
}

// In the listed columns of lines first..last (-1: to the end), the search text is replaced, or
// without one the cell becomes the replacement.
void csvSetCol(TFileProcFileCmd *d)
{
    if (!d->DoBackIfSet())
        return;
    const bool ok =
        ReplaceCSVColumns(cmd(d)->ErrLink(), d->FileNameWithPath(), par(d, 2), par(d, 3),
                          cmd(d)->GetParIntDef(4, 2), cmd(d)->GetParIntDef(5, -1), par(d, 6));
    d->CmdResult = ok;
    if (!ok)
        return;
    d->FileChanged = true;
    setOutcome(d, u"found, processed"_s);
}

// ---- Encodings, pictures, bytes

void textConvert(TFileProcFileCmd *d)
{
    if (!d->DoBackIfSet())
        return;
    if (!ConvertFileEncoding(d->FileNameWithPath(), par(d, 2), par(d, 3), par(d, 4),
                             cmd(d)->ErrLink()))
        return;
    d->FileChanged = true;
    d->CmdResult = true;
    setOutcome(d, u"found, converted"_s);
}

void convertData(TFileProcFileCmd *d)
{
    if (!d->DoBackIfSet())
        return;
    if (!ConvertFileText(d->FileNameWithPath(), par(d, 2), par(d, 3), par(d, 4), par(d, 5),
                         cmd(d)->ErrLink()))
        return;
    d->FileChanged = true;
    d->CmdResult = true;
    setOutcome(d, u"found, converted"_s);
}

void imageResize(TFileProcFileCmd *d)
{
    if (!d->DoBackIfSet())
        return;
    const QString type = cmd(d)->CmdPars()->ParExists(5, false) ? par(d, 5) : u"JPG"_s;
    const bool ok = ResizePictureFile(d->FileNameWithPath(), cmd(d)->GetParIntDef(2, -1),
                                      cmd(d)->GetParIntDef(3, -1), cmd(d)->GetParIntDef(4, 90),
                                      type, par(d, 6), true, cmd(d)->ErrLink());
    d->CmdResult = ok;
    if (ok) {
        d->FileChanged = true;
        setOutcome(d, u"found, resized"_s);
    }
}

void patchByte(TFileProcFileCmd *d, bool bit)
{
    if (!d->DoBackIfSet())
        return;
    const int64_t position = cmd(d)->GetParIntDef(2, -1);
    const bool ok =
        bit ? PatchFileByte(d->FileNameWithPath(), position, -1, cmd(d)->GetParIntDef(3, -1),
                            cmd(d)->GetParBoolDef(4, false), cmd(d)->ErrLink())
            : PatchFileByte(d->FileNameWithPath(), position, cmd(d)->GetParIntDef(3, 0), -1, false,
                            cmd(d)->ErrLink());
    d->CmdResult = ok;
    if (ok) {
        d->FileChanged = true;
        setOutcome(d, u"found, processed"_s);
    }
}

// ---- Whole files

// The target stays as the walk found it: the new one is dropped.
void dropMergeTarget(MergeTargetStart &m)
{
    m.failed = true;
    m.building.reset();
}

// Where Name leads: its links followed (Name when they do not end).
QString placeOf(const QString &Name)
{
    QByteArray real = QFile::encodeName(Name);
    // A place in a folder the run holds is named by the folder's path, as the command names it.
    return followLinks(real) ? shownRunFolderName(QFile::decodeName(real)) : Name;
}

// Where Name leads as a whole name (a bare name is taken in the current folder), so that the
// walk's names and the command's compare.
QString wholePlaceOf(const QString &Name)
{
    return NormalizeFilePath(ExpandFileName(placeOf(Name)));
}

// The merged files are gathered beside the target (a link of the target's name is followed,
// unless it is another user's in a sticky folder) in a new file that starts empty: with option 1
// it takes the target's place, else its bytes go to the target as every appending writer's do;
// the first file gives a new target its mode. A read-only target stays, and merging into it
// fails as appending to it does.
bool startMergeTarget(MergeTargetStart &m)
{
    WriteTarget target;
    const auto refusal = [&m](const WriteTarget &Target) {
        m.refused = Target.refusedName();
        return false;
    };
    // A missing folder of the target is made; only the answer of making it counts, not errno.
    if (!target.resolve(QStringView(m.target), EndLink::Follow) &&
        (errno != ENOENT || !ForceDirPath(ExtractFilePath(m.target)) ||
         !target.resolve(QStringView(m.target), EndLink::Follow)))
        return refusal(target);
    m.replaced = target.fileName();
    m.replacedPlace = NormalizeFilePath(ExpandFileName(m.replaced));
    ReplaceOptions options;
    options.kind = "mrg";
    m.building = std::make_shared<FileReplacement>(std::move(target), options);
    m.existed = m.building->targetExisted();
    if (!m.building->isValid()) {
        struct stat st;
        const WriteTarget &at = m.building->target();
        if (m.building->error() == EACCES && at.entry(st) && isOthersStickyPlant(st, at.dir()))
            m.refused = at.fileName();
        errno = m.building->error();
        return false;
    }
    m.fresh = m.startNew || !m.existed;
    m.buildingName = m.building->tempFileName();
    m.buildingNormalized = NormalizeFilePath(m.buildingName);
    return true;
}

// The first file of a new target gives it its mode, as a copy of it would have; it stays
// writable for the files that follow.
void takeFirstFileMode(const QString &File, MergeTargetStart &m)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(File).constData(), &st) == 0)
        (void)::fchmod(m.building->handle(), (st.st_mode | S_IWUSR) & 07777);
    m.fresh = false;
}

// The walk ended well: with option 1 the new target takes the old one's place in one step, once
// it is on the disk; else the merged bytes are appended to the target in one write, or make it
// where it is missing, so that merges into one target at once keep every file. Option 1 with
// nothing merged leaves no target, as deleting it first did.
bool putMergeTargetInPlace(MergeTargetStart &m)
{
    if (!m.fresh)
        return m.startNew ? m.building->commit() : appendFileContents(*m.building);
    const bool removed =
        !(m.startNew && m.existed) || removeTargetEntry(m.building->target(), m.building->old());
    m.building.reset();
    return removed;
}

// The file's bytes at the end of the merged ones, written through the descriptor they were
// gathered with.
bool appendToMergeTarget(const QString &File, MergeTargetStart &m)
{
    const int in = openFile(File, fmOpenRead | fmShareDenyNone);
    if (in < 0)
        return false;
    const bool ok = copyBytes(in, m.building->handle());
    const int saved = errno;
    ::close(in);
    errno = saved;
    return ok;
}

// File (Name normalised) is the target: its name, another name of the old target, or a link
// that leads where the target goes, which the new target, built under another name, is not yet.
bool isMergeTarget(const QString &File, const QString &Name, const MergeTargetStart &m)
{
    return Name.compare(m.target, Qt::CaseInsensitive) == 0 || isSameFile(File, m.target) ||
           wholePlaceOf(File) == m.replacedPlace;
}

// The target an error names: the entry of another user's that was refused on its way, else the
// target after the cause its write failed with (Error, 0 for none known).
QString mergeTargetDetail(const MergeTargetStart &m, int Error)
{
    if (!m.refused.isEmpty())
        return RefusedWriteDetail(m.refused);
    const QString why = WriteFailureText(Error, m.target);
    return why.isEmpty() ? m.target : why + u' ' + m.target;
}

// A copy the application's ending broke off is a stop, not a failure of the file.
int32_t mergeFailureCode()
{
    return currentStopCause() == StopCause::Terminate ? cErrCodeUserAbort : cErrCodeFileAccess;
}

// A file that cannot be merged ends the walk; the target has been put back by then.
void stopMerge(TFileProcFileCmd *d, int32_t aCode, int Error = 0)
{
    MergeTargetStart &m = d->m_mergeStart;
    m.failed = true;
    if (aCode != 0)
        addError(d, aCode, mergeTargetDetail(m, Error));
    d->StopProcessingResultFalse();
}

void mergeFiles(TFileProcFileCmd *d)
{
    const QString file = d->FileNameWithPath();
    MergeTargetStart &m = d->m_mergeStart;
    // The application ending stops the merge before its next file, the target as it was.
    if (currentStopCause() == StopCause::Terminate) {
        d->CmdResult = false;
        if (m.noted)
            dropMergeTarget(m);
        return stopMerge(d, cErrCodeUserAbort);
    }
    if (!m.noted) {
        m.noted = true;
        m.target = NormalizeFilePath(par(d, 2));
        m.startNew = cmd(d)->CheckOptionPar(u"1", 3);
        if (!startMergeTarget(m)) {
            const int error = errno;
            d->CmdResult = false;
            dropMergeTarget(m);
            return stopMerge(d, mergeFailureCode(), error);
        }
    }
    const QString name = NormalizeFilePath(file);
    if (name == m.buildingNormalized)
        return;
    // A link (or another name) of the target is the target too: it is never appended to itself.
    if (isMergeTarget(file, name, m)) {
        d->CmdResult = true;
        d->LogStr = u"found, same, skipped"_s;
        return;
    }
    const bool first = m.fresh;
    if (!appendToMergeTarget(file, m)) {
        // A target that cannot be made whole (a full disk) is an error of the command, not only
        // a False result.
        const int error = errno;
        d->CmdResult = first ? QVariant(false) : QVariant(0);
        dropMergeTarget(m);
        return stopMerge(d, mergeFailureCode(), error);
    }
    if (first) {
        takeFirstFileMode(file, m);
        d->CmdResult = true;
    } else {
        d->CmdResult = qint64(FileSizeDef(file, 0));
    }
    if (d->CmdResult.toBool())
        d->LogStr = u"found, added"_s;
}

// The file's full name and a line end go to the target (a list of the matching files).
void writeFile(TFileProcFileCmd *d)
{
    QString refused;
    const int result =
        SaveStringToFile(d->FileNameWithPath() + u"\r\n"_s, par(d, 2),
                         cmd(d)->CheckOptionPar(u"1", 3) || d->ProcessCallCounter() > 1, &refused);
    d->CmdResult = result;
    if (result == 0)
        d->LogStr = u"found, written"_s;
    else
        addError(d, cErrCodeFileAccess,
                 refused.isEmpty() ? par(d, 2) : RefusedWriteDetail(refused));
}

void renameFiles(TFileProcFileCmd *d)
{
    d->LogStr = u"found"_s;
    d->CmdResult = true;
    const QString oldName = d->FileName;
    QString name = oldName;
    const QString options = par(d, 2);
    if (ItemInSepList(u"A", options))
        RemoveDiacriticsInPlace(name);
    if (ItemInSepList(u"U", options))
        name = name.toUpper();
    if (ItemInSepList(u"L", options))
        name = name.toLower();
    const QString search = par(d, 3);
    if (!search.isEmpty()) {
        const QString replacement = par(d, 4);
        const QString matchOptions = par(d, 5);
        const QString separator = cmd(d)->CmdPars()->GetCmdPar(6);
        if (separator.isEmpty()) {
            name = ReplaceTextByOptions(name, search, replacement, matchOptions);
        } else {
            const int count = search.count(separator) + 1;
            for (int i = 1; i <= count; ++i)
                name = ReplaceTextByOptions(name, PieceGet(search, separator, i),
                                            PieceGet(replacement, separator, i), matchOptions);
        }
    }
    if (name == oldName || name.isEmpty())
        return;
    const bool ok = MoveFileOver(d->ActualSearchPath + oldName, d->ActualSearchPath + name, true);
    d->CmdResult = ok;
    if (ok) {
        d->FileChanged = true;
        d->LogStr += u", renamed"_s;
    }
}

} // namespace

void FinishFileCmdAction(TFileProcFileCmd *d)
{
    MergeTargetStart &m = d->m_mergeStart;
    if (!m.noted || m.failed)
        return;
    // A walk stopped on the way, or one that left out a file it selected, leaves the target as
    // it found it.
    if (d->ProcessingStopped() || !d->ProcessingResult()) {
        dropMergeTarget(m);
    } else if (!putMergeTargetInPlace(m)) {
        const int error = errno;
        dropMergeTarget(m);
        d->CmdResult = false;
        addError(d, mergeFailureCode(), mergeTargetDetail(m, error));
    }
}

bool LeadsToMergeTarget(TFileProcFileCmd *d, const QString &Path)
{
    const QString place = wholePlaceOf(Path);
    const MergeTargetStart &m = d->m_mergeStart;
    if (m.noted)
        return place == m.replacedPlace;
    return place == wholePlaceOf(NormalizeFilePath(par(d, 2)));
}

void RunFileCmdAction(TFileProcFileCmd *d)
{
    switch (d->ProcessFilesCmds) {
    case parNothing:
        return;
    case parprocfileShowVers:
        return showVers(d);
    case parprocNiceXML:
        return niceXML(d);
    case parprocApplyCRC:
        return stampXML(d, true);
    case parprocReplaceStr:
        return replaceStr(d);
    case parprocSetXMLOptions:
        return setXMLOptions(d);
    case parprocSetXMLField:
        return setXMLField(d);
    case parprocSetINIField:
        return setIniField(d);
    case parprocRemoveLines:
        return removeLines(d);
    case parprocReplaceLinesStr:
        return replaceLines(d);
    case parprocPieceLines:
        return pieceLines(d);
    case parprocTextConvert:
        return textConvert(d);
    case parprocConvertData:
        return convertData(d);
    case parprocCSV2CSV:
        return csvToCsv(d);
    case parprocImageResize:
        return imageResize(d);
    case parprocXMLSort:
        return sortXML(d);
    case parprocCSVSetColData:
        return csvSetCol(d);
    case parprocSetByte:
        return patchByte(d, false);
    case parprocSetBit:
        return patchByte(d, true);
    case parprocFormatCSVLines:
        return formatCSVLines(d);
    case parprocReplaceVars:
        return replaceVars(d);
    case parprocMergeFiles:
        return mergeFiles(d);
    case parprocApplyInfo:
        return stampXML(d, false);
    case parprocWriteFile:
        return writeFile(d);
    case parprocRenameFiles:
        return renameFiles(d);
    case parprocEncDecLines:
        return encDecLines(d);
    }
}
