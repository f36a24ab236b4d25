/*
 * Reads a file line by line, hands the lines to OnProcessLine and ProcessOneLine, and stores the
 * result when something changed. ProcessLines picks input and output by file size and read-only
 * mode, runLines does the loop between them, and the file is replaced only after the loop ends
 * without an exception. The shared TFileProcLine carries the settings in, the current line as raw
 * bytes, and the flags by which the hooks report a change, a line to leave out or a stop.
 */
#include "lineprocessor.h"

#include "framework/base/errorobject.h"
#include "framework/base/fileutils.h"
#include "framework/text/encodings.h"
#include "framework/text/streams.h"
#include "platform/fileops.h"
#include "platform/filereplace.h"
#include "platform/paths.h"

#include <QBuffer>
#include <QFile>

#include <exception>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Larger files are streamed instead of loaded whole.
constexpr int64_t cInMemoryLimit = 20000000;
constexpr int64_t cCopyBlock = 1 << 20;

const TEncoding *encodingOrAnsi(const TEncoding *Encoding)
{
    return Encoding ? Encoding : TEncoding::ANSI();
}

// The rest of the input from Position, unchanged.
void copyRest(QIODevice *Input, int64_t Position, QIODevice *Output)
{
    if (!Input->seek(Position))
        throw ExceptionStreamError(u"Stream seek error"_s);
    while (!Input->atEnd()) {
        const QByteArray block = Input->read(cCopyBlock);
        if (block.isEmpty())
            break;
        WriteStreamBytes(Output, block);
    }
}

} // namespace

// ---- TFileProcLine

TFileProcLine::TFileProcLine(TErr *aErrLink) : TProcessBase(aErrLink)
{
    TFileProcLine::Clear();
}

void TFileProcLine::Clear()
{
    TProcessBase::Clear();
    // Null stands for ANSI when converting, and also means that runLines looks for no byte-order
    // mark.
    fSrcEncoding = nullptr;
    fWasFileChanged = false;
    fFileName.clear();
    fLineSeparator = u"\r\n"_s;
    fTextQualifier.clear();
    fOneLine.clear();
    fLineNumber = 0;
    fLineNumberRaw = 0;
    SkipWriteThisLine = false;
    WasLineChanged = false;
    ProcessEmptyLines = true;
    ProcessIncludeSeparator = false;
}

QString TFileProcLine::OneLine() const
{
    return encodingOrAnsi(fSrcEncoding)->GetString(fOneLine);
}

void TFileProcLine::SetOneLine(QStringView Value)
{
    // Only the bytes change here; the hook has to set WasLineChanged too, or the new text alone
    // will not get the file stored.
    fOneLine = encodingOrAnsi(fSrcEncoding)->GetBytes(Value);
}

// ---- TLineProcessor

TLineProcessor::TLineProcessor(TErr *aErrLink)
    : TObjectErrLink(aErrLink), fFileProcLine(std::make_unique<TFileProcLine>(aErrLink))
{}

TLineProcessor::~TLineProcessor() = default;

// The results and counters of the last run are reset, while encoding, separator, qualifier and
// options stay as the caller set them.
bool TLineProcessor::ProcessLines(QStringView aFileName)
{
    TFileProcLine &d = *fFileProcLine;
    d.SetFileName(aFileName);
    d.SetProcessingResult(false);
    d.fWasFileChanged = false;
    d.fLineNumber = 0;
    d.fLineNumberRaw = 0;
    const QString name = nativePath(aFileName);
    if (!FileExistsErr(name, true, fErrLink, false))
        return false;
    const bool readOnly = d.ProcessOptions().testFlag(poReadOnly);
    const auto ioError = [this](const QString &Detail) {
        if (fErrLink)
            fErrLink->AddError(cErrCodeFileIO, Detail, false, true);
        fFileProcLine->SetProcessingResult(false);
        return false;
    };
    // Another user's entry in a sticky folder at the name or on the way: never written through.
    const auto refusedError = [this](const QString &Refused) {
        if (fErrLink)
            fErrLink->AddError(cErrCodeFileAccess, RefusedWriteDetail(Refused), false, true);
        fFileProcLine->SetProcessingResult(false);
        return false;
    };

    QFile file;
    if (!openFileForReading(file, name))
        return ioError(name);
    const bool large = file.size() > cInMemoryLimit;
    QBuffer memory;
    if (!large) {
        memory.setData(file.readAll());
        file.close();
        memory.open(QIODevice::ReadOnly);
    }
    QIODevice *input = large ? static_cast<QIODevice *>(&file) : &memory;

    // The new file is written beside the old one and replaces it in one step only when
    // complete, so a failure on the way never loses the file.
    std::unique_ptr<FileReplacement> saved;
    QBuffer output;
    QIODevice *out = nullptr;
    if (!readOnly && large) {
        ReplaceOptions options;
        options.kind = "lin";
        saved = std::make_unique<FileReplacement>(name, options);
        if (!saved->isValid()) {
            const QString refused = saved->target().refusedName();
            return refused.isEmpty() ? ioError(name) : refusedError(refused);
        }
        out = &saved->device();
    } else if (!readOnly) {
        output.open(QIODevice::WriteOnly);
        out = &output;
    }

    // Exceptions from the streams or the hooks end here, before anything is stored, and become a
    // False result, with an error entry when fErrLink is set.
    try {
        runLines(input, out);
    } catch (const ExceptionStreamError &e) {
        return ioError(name + u" - "_s + e.message());
    } catch (const std::exception &e) {
        return ioError(name + u" - "_s + QString::fromLocal8Bit(e.what()));
    }
    // Without a change the output is dropped uncommitted, so it may even be incomplete, as after
    // an early stop.
    if (readOnly || !d.WasFileChanged())
        return d.ProcessingResult();
    QString refused;
    const bool stored =
        large ? saved->commit() : replaceFileContents(name, {output.data()}, &refused);
    // A refusal is tested first because its error names the refused entry, where the general one
    // gives just the file.
    if (!refused.isEmpty())
        return refusedError(refused);
    if (!stored)
        return ioError(u"Nelze uložit "_s + name);
    return d.ProcessingResult();
}

void TLineProcessor::runLines(QIODevice *Input, QIODevice *Output)
{
    TFileProcLine &d = *fFileProcLine;
    const bool readOnly = d.ProcessOptions().testFlag(poReadOnly);
    if (!Input || (!Output && !readOnly))
        return;
    d.SetProcessingResult(true);
    // Progress is counted in int, so sizes are capped: 3000000000 bytes show as 2147483647.
    d.SetMaxPB(int(qMin<int64_t>(Input->size(), INT32_MAX)));
    const TEncoding *encoding = encodingOrAnsi(d.fSrcEncoding);
    const QByteArray separator = encoding->GetBytes(d.fLineSeparator);
    const QByteArray qualifier = encoding->GetBytes(d.fTextQualifier);
    if (d.fSrcEncoding) {
        const int64_t start = Input->pos();
        SkipStreamPreamble(Input, d.fSrcEncoding);
        // A rewritten file keeps the byte-order mark it had.
        if (Output && Input->pos() > start) {
            const int64_t end = Input->pos();
            // Reading the mark again leaves the input where the skip had put it: with a mark of 3
            // bytes from 0, it goes back to 0 and ends at 3.
            Input->seek(start);
            WriteStreamBytes(Output, Input->read(end - start));
        }
    }
    // Written in large blocks: the stream writer hands every write to the system at once.
    QByteArray pending;
    const auto write = [&](const QByteArray &Bytes, bool Final) {
        pending.append(Bytes);
        if (Final || pending.size() >= cCopyBlock) {
            WriteStreamBytes(Output, pending);
            pending.clear();
        }
    };
    const int flags =
        rsuClearData | (d.ProcessIncludeSeparator ? 0 : rsuDropSeparator | rsuConsumeSeparator);
    while (!Input->atEnd()) {
        const int64_t lineStart = Input->pos();
        d.SetPosPB(int(qMin<int64_t>(lineStart, INT32_MAX)));
        bool found = false;
        if (qualifier.isEmpty()) {
            bool atEnd = false;
            ReadStreamUntil(Input, separator, d.fOneLine, found, atEnd, flags);
        } else {
            (void)ReadQuotedLine(Input, d.fOneLine, separator, found, qualifier);
            if (found && d.ProcessIncludeSeparator)
                d.fOneLine.append(separator);
        }
        // A read that moved nothing would repeat forever.
        if (Input->pos() == lineStart)
            break;
        ++d.fLineNumberRaw;
        // With the separator kept in the line, a blank line is as long as the separator. The found
        // test matters for the last line: "ab" without a separator is 2 bytes, just like CR LF,
        // yet not empty.
        const bool empty = d.fOneLine.isEmpty() || (d.ProcessIncludeSeparator && found &&
                                                    d.fOneLine.size() == separator.size());
        // Skipped lines count in fLineNumberRaw only: for "a", "", "b" the last gets raw number 3
        // and number 2.
        if (!d.ProcessEmptyLines && empty)
            continue;
        ++d.fLineNumber;
        d.WasLineChanged = false;
        d.SetProcessCallCounter(d.ProcessCallCounter() + 1);
        if (OnProcessLine)
            OnProcessLine(&d);
        ProcessOneLine();
        if (d.ProcessingStopped()) {
            // The lines not yet handled stay as they were.
            if (Output && d.fWasFileChanged) {
                // The pending lines must go out before the rest, or they would land behind it. The
                // rest begins at lineStart, so the line whose hook asked for the stop is copied
                // from the input and its edits are dropped.
                write({}, true);
                copyRest(Input, lineStart, Output);
            }
            break;
        }
        if (readOnly)
            continue;
        if (d.SkipWriteThisLine) {
            // Leaving a line out is a change in itself, even when WasLineChanged is False.
            d.fWasFileChanged = true;
            continue;
        }
        if (d.WasLineChanged)
            d.fWasFileChanged = true;
        // Unchanged lines are written too, since a later change needs the complete file.
        write(d.fOneLine, false);
        if (!d.ProcessIncludeSeparator)
            write(separator, false);
    }
    if (Output)
        write({}, true);
}
