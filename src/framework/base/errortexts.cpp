#include "errortexts.h"

#include "appidentity.h"
#include "errorcodes.h"
#include "errorobject.h"

#include "framework/text/encodings.h"
#include "framework/text/hextext.h"
#include "framework/text/safeformat.h"
#include "framework/text/textlines.h"

#include "platform/ownfileio.h"
#include "platform/paths.h"
#include "platform/rtlstrings.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <mutex>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kUnknownErrorTemplate = u"Neznámá chyba %s";
constexpr QChar kRecordSeparator = QChar(30);

struct ErrorTable
{
    // Re-entrant: the first lookup loads the table while it holds the lock.
    std::recursive_mutex lock;
    QHash<int32_t, QString> texts;
    bool loaded = false;
};

ErrorTable &errorTable()
{
    static ErrorTable table;
    return table;
}

// The built-in table's text (UTF-8, cut at the first character 0).
bool readResourceText(QStringView path, QString &text, QString &error)
{
    QFile file(path.toString());
    if (!file.open(QIODevice::ReadOnly)) {
        error = path.toString() + u": "_s + file.errorString();
        return false;
    }
    text = QString::fromUtf8(file.readAll());
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    return true;
}

// An override file: ANSI text unless a byte order mark names another encoding. False when it
// is missing or cannot be read. Others may write the program folder: what is no regular file
// there (a pipe that nobody writes) is not read, and the open never waits.
bool readOverrideFile(const QString &path, QString &text)
{
    QByteArray bytes;
    if (!readOwnFile(path, bytes))
        return false;
    int preamble = 0;
    const TEncoding *encoding = TEncoding::Detect(bytes, nullptr, preamble);
    text = encoding->GetString(QByteArrayView(bytes).sliced(preamble));
    return true;
}

void mergeFile(const QString &path)
{
    QString text;
    if (readOverrideFile(path, text))
        MergeErrorTexts(text);
}

// A template that ends in a lone "%" would lose the detail in formatting: that "%" counts as
// "%s" there.
QString formatPattern(QStringView templ)
{
    qsizetype percents = 0;
    while (percents < templ.size() && templ[templ.size() - 1 - percents] == u'%')
        ++percents;
    QString pattern = templ.toString();
    if (percents % 2 == 1)
        pattern += u's';
    return pattern + u" %s %s"_s;
}

// The fixed text (trimmed, lower case) occurs in the lower-cased detail.
bool fixedTextInDetail(QStringView fixed, QStringView lowerDetail)
{
    if (fixed.isEmpty())
        return false;
    const QStringView trimmed = TrimView(fixed);
    return !trimmed.isEmpty() && lowerDetail.contains(trimmed);
}

// Merges the four sources; the table lock is held. A failed framework resource read without a
// framework file beside the program leaves its report in failure.
void loadTable(QString &failure)
{
    const QString dir = AppDir();
    QString text, error;
    const bool resourceRead = readResourceText(cErrorTableResource, text, error);
    if (resourceRead)
        MergeErrorTexts(text);
    const QString frameworkFile = programFileForReading(dir + cErrorTableFileName.toString());
    if (FileOrDirectoryExists(frameworkFile))
        mergeFile(frameworkFile);
    else if (!resourceRead)
        failure = u"ERRRES:"_s + error;

    if (readResourceText(cAppErrorTableResource, text, error))
        MergeErrorTexts(text);
    mergeFile(programFileForReading(dir + AppNameNoExt() + cAppErrorTableFileExt.toString()));
    errorTable().loaded = true;
}

// Outside the table lock: the log writer takes its own lock and may look texts up.
void reportLoadFailure(const QString &failure)
{
    if (failure.isEmpty())
        return;
    if (TMMsgLog log = globalErrMsgLog())
        log(nullptr, cErrCodeGeneric, failure);
}

} // namespace

namespace {

// ParseErrCode of a row's key; a key of plain digits (every row of the built-in tables) is its
// number as ParseErrCode reads it, without the upper-cased and trimmed copy.
int32_t rowCode(QStringView Key)
{
    constexpr qsizetype kMaxDigits = 9; // any 9 digits fit an Integer
    if (Key.isEmpty() || Key.size() > kMaxDigits)
        return ParseErrCode(Key, cErrCodeGenericText);
    int32_t code = 0;
    for (const QChar c : Key) {
        if (c < u'0' || c > u'9')
            return ParseErrCode(Key, cErrCodeGenericText);
        code = code * 10 + (c.unicode() - u'0');
    }
    return code;
}

// One row of a table text; the table lock is held.
void mergeRow(ErrorTable &Table, QStringView Line)
{
    if (IsCommentLine(Line, true))
        return;
    const qsizetype eq = Line.indexOf(u'=');
    if (eq < 0)
        return;
    const int32_t code = rowCode(Line.first(eq));
    const QStringView value = Line.sliced(eq + 1);
    if (value.isEmpty())
        Table.texts.remove(code);
    else if (!value.contains(u'\\'))
        Table.texts.insert(code, value.toString()); // nothing to decode
    else
        Table.texts.insert(code, DecodeBackslashEscapes(value));
}

} // namespace

void MergeErrorTexts(QStringView Text)
{
    ErrorTable &table = errorTable();
    std::lock_guard guard(table.lock);
    // The rows as splitTextLines gives them, read in place: a CR LF pair leaves an empty piece
    // between its two characters, which counts as a comment line as any empty line does.
    qsizetype start = 0;
    while (start < Text.size()) {
        qsizetype end = start;
        while (end < Text.size() && Text[end] != u'\r' && Text[end] != u'\n')
            ++end;
        mergeRow(table, Text.sliced(start, end - start));
        start = end + 1;
    }
}

void LoadErrorTexts()
{
    QString failure;
    {
        std::lock_guard guard(errorTable().lock);
        loadTable(failure);
    }
    reportLoadFailure(failure);
}

void FreeErrorTexts()
{
    ErrorTable &table = errorTable();
    std::lock_guard guard(table.lock);
    table.texts.clear();
    table.texts.squeeze();
    table.loaded = false;
}

QString GetErrorTemplate(int32_t Code, QStringView Detail)
{
    ErrorTable &table = errorTable();
    QString failure;
    std::optional<QString> templ;
    {
        std::lock_guard guard(table.lock);
        if (!table.loaded)
            loadTable(failure);
        auto it = table.texts.constFind(Code);
        if (it == table.texts.constEnd() && Code >= cErrCodeDottedBase)
            it = table.texts.constFind(Code / 100 * 100);
        if (it != table.texts.constEnd())
            templ = *it;
    }
    reportLoadFailure(failure);
    if (templ)
        return *templ;
    return Detail.isEmpty() ? kUnknownErrorTemplate.toString() : u"%s"_s;
}

QString ComposeErrorText(int32_t Code, QStringView Detail)
{
    if (Code <= cErrCodeInfo)
        return Detail.toString();
    const QString templ = GetErrorTemplate(Code, Detail);
    if (Detail.isEmpty())
        return QString(templ).remove(u"%s"_s);

    const QString lowerTempl = AnsiLowerCase(templ);
    const QString lowerDetail = AnsiLowerCase(Detail);
    const qsizetype first = lowerTempl.indexOf(u"%s"_s);
    const QStringView head =
        first < 0 ? QStringView(lowerTempl) : QStringView(lowerTempl).first(first);
    QStringView tail;
    if (first >= 0) {
        tail = QStringView(lowerTempl).sliced(first + 2);
        const qsizetype second = tail.indexOf(u"%s"_s);
        if (second >= 0)
            tail = tail.first(second);
    }
    if (fixedTextInDetail(head, lowerDetail) || fixedTextInDetail(tail, lowerDetail))
        return Detail.toString();
    if (templ == Detail)
        return Detail.toString();

    const qsizetype rs = Detail.indexOf(kRecordSeparator);
    const QString before = (rs < 0 ? Detail : Detail.first(rs)).toString();
    const QString after = rs < 0 ? QString() : Detail.sliced(rs + 1).toString();
    return SafeFormat(formatPattern(templ), {before, after, QString(), QString()});
}

void ComposeErrorText(int32_t Code, QStringView Detail, QString &Result)
{
    Result = ComposeErrorText(Code, Detail);
}

QString ComposeErrorTextStr(QStringView CodeText, QStringView Detail)
{
    return ComposeErrorText(ParseErrCode(CodeText, cErrCodeGenericText), Detail);
}
