// The line processor: reads a text file line by line in its own encoding and hands each line
// to a handler, which may change, drop or keep it. The file is rewritten only when something
// changed, through a temporary file beside it that replaces it in one step.
#pragma once

#include "framework/base/baseclasses.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <functional>

class TEncoding;
class QIODevice;

// The state of the current line. The line is held as the file's raw bytes.
class TFileProcLine : public TProcessBase
{
public:
    explicit TFileProcLine(TErr *aErrLink);

    void Clear() override;

    // The file's encoding; nullptr = ANSI. Not owned.
    const TEncoding *SrcEncoding() const { return fSrcEncoding; }
    void SetSrcEncoding(const TEncoding *Value) { fSrcEncoding = Value; }
    bool WasFileChanged() const { return fWasFileChanged; }
    const QString &FileName() const { return fFileName; }
    void SetFileName(QStringView Value) { fFileName = Value.toString(); }
    // Line end searched and written (CR LF by default); given as text, used in SrcEncoding.
    const QString &LineSeparator() const { return fLineSeparator; }
    void SetLineSeparator(QStringView Value) { fLineSeparator = Value.toString(); }
    // When set, a line goes on past separators while it holds an odd number of these.
    const QString &TextQualifier() const { return fTextQualifier; }
    void SetTextQualifier(QStringView Value) { fTextQualifier = Value.toString(); }
    // The line decoded with SrcEncoding, and stored back in it.
    QString OneLine() const;
    void SetOneLine(QStringView Value);
    int LineNumber() const { return fLineNumber; }
    int LineNumberRaw() const { return fLineNumberRaw; }

    // The handler drops the current line (kept set until the handler clears it).
    bool SkipWriteThisLine = false;
    bool WasLineChanged = false;
    // False: empty lines are neither handed on nor written.
    bool ProcessEmptyLines = true;
    // The line keeps its separator, and none is added on output.
    bool ProcessIncludeSeparator = false;

private:
    friend class TLineProcessor;

    const TEncoding *fSrcEncoding = nullptr;
    bool fWasFileChanged = false;
    QString fFileName;
    QString fLineSeparator;
    QString fTextQualifier;
    QByteArray fOneLine;
    int fLineNumber = 0;
    int fLineNumberRaw = 0;
};

using TOneLineProc = std::function<void(TFileProcLine *aFileProcLine)>;

class TLineProcessor : public TObjectErrLink
{
public:
    explicit TLineProcessor(TErr *aErrLink);
    ~TLineProcessor() override;

    TFileProcLine *FileProcLine() const { return fFileProcLine.get(); }
    // Runs the file's lines through OnProcessLine and the per-line hook; the line record's
    // result. A missing file gives error 103, a file that cannot be read or stored error 105.
    virtual bool ProcessLines(QStringView aFileName);

    TOneLineProc OnProcessLine;

protected:
    virtual void ProcessOneLine() {}

private:
    void runLines(QIODevice *Input, QIODevice *Output);

    std::unique_ptr<TFileProcLine> fFileProcLine;
};
