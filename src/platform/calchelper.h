// The spreadsheet helper: our Python script that drives LibreOffice Calc over UNO. It gets one
// JSON request on standard input (passwords travel only there) and answers with JSON lines.
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

class OwnedTempFolder;

struct CalcHelperAnswer
{
    bool ok = false;
    // On failure: "open", "sheet", "password", "csv", "office", "request" from the helper;
    // "start", "timeout", "answer" (no or no readable answer) from here.
    QString kind;
    QString error;
    QJsonObject data;
};

// $TESSMAR_CALC when set, else "tessmar-calc" beside the executable.
QString calcHelperProgram();
// $TESSMAR_CALC_PIPE: the UNO pipe of an office that is already running; empty: the helper
// starts an office of its own and ends it again.
QString calcHelperPipe();

// A helper process: the request is written at start, answer lines are read as they come.
class CalcHelperProcess
{
public:
    CalcHelperProcess();
    ~CalcHelperProcess();
    CalcHelperProcess(const CalcHelperProcess &) = delete;
    CalcHelperProcess &operator=(const CalcHelperProcess &) = delete;

    // Starts the helper and sends the request (the pipe added when not given).
    bool start(QJsonObject request, QString &error);
    bool isRunning() const;
    // Waits up to timeoutMs for the next line; nullopt when none came (time-out, end or a stop
    // signal).
    std::optional<QJsonObject> nextLine(int timeoutMs);
    // A line that has arrived already, without waiting.
    std::optional<QJsonObject> takeLine();
    void send(const QJsonObject &message);
    // Waits up to timeoutMs for the end; then ends the helper and any office it started.
    void finish(int timeoutMs);

private:
    std::optional<QJsonObject> parseLine(const QByteArray &line);

    // The run's own temporary folder: the helper's and its office's TMPDIR (profile, the
    // office's temporary files) and the note of the office's pipes. Locked while the helper
    // runs, removed after it; a killed run's is removed by the next one.
    std::unique_ptr<OwnedTempFolder> m_folder;
    // The folders of the files the helper writes, where it makes a folder of its own beside
    // them: what a helper ended on the way left there goes after it.
    QList<QByteArray> m_besideFolders;
    QProcess m_process;
    int64_t m_officePid = 0;
};

// The pipes (local sockets) that the office Pid listens on: LibreOffice makes them in /tmp,
// whatever TMPDIR says, and an office that is killed leaves them there. Read while it runs.
QStringList officePipeFiles(int64_t Pid);
// Removes those of Files that are the effective user's sockets nobody listens on any more
// (their office is gone).
void removeOfficePipeFiles(const QStringList &Files);
// Removes the temporary folders of helpers whose run has ended (a killed run's), with the
// office's pipes noted there that nobody listens on any more; a live run's stay.
void removeDeadCalcHelperFolders();

// Runs one request to its final answer line; after timeoutMs the helper and its office are
// ended and the answer is the time-out. A stop signal ends the wait at once: the helper gets a
// second to end, and the answer is "stopped".
CalcHelperAnswer runCalcHelper(const QJsonObject &request, int timeoutMs);
// The final answer line read as an answer; a line without "ok" is no answer.
CalcHelperAnswer calcHelperAnswer(const std::optional<QJsonObject> &line);
