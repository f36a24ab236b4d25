// The main window: progress bar, progress text, stop button and the display lines of the run.
// Creating it schedules the run; the processor's display lines and its window commands VISIBLE,
// ABORT and DISPLAYDATEFORMAT arrive in ProcessorCommand.
#pragma once

#include "app/tessmardisplay.h"
#include "app/tessmarproc.h"

#include <QPointer>
#include <QWidget>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class TProgressBase;

class TTessmarFrm : public QWidget, private TessmarDisplay
{
public:
    // With aStartRun False nothing is scheduled and the position is neither loaded nor saved
    // (tests drive the window themselves).
    explicit TTessmarFrm(bool aStartRun = true, QWidget *Parent = nullptr);
    ~TTessmarFrm() override;

    void ProcessorCommand(ObjectRef Sender, const QString &Cmd, const QString &Value,
                          TTessmarCmdType aCmdType, bool &aHandled, bool &aAbort);
    void aMemoLine(ObjectRef Sender, const QString &What);
    void RunProcessor();
    void AbortBtClick();
    // The Visible key of the program's ini: show the window at all.
    bool ShowMainForm() const { return m_showMainForm; }
    // Shows or hides the window; a hidden window cannot answer dialogs, so requests then take
    // their automatic answers.
    void SetFormVisible(bool Show);

    int Processing = 0;
    QPointer<TTessmarProc> TessmarProcLink;
    QString OriTessmarCaption;
    QString MemoDateFormatMain;
    QString MemoDateFormatDate;

    QFrame *StatPan = nullptr;
    QLabel *StatLab = nullptr;
    QPushButton *AbortBt = nullptr;
    QProgressBar *PB = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    TProgressBase *ProgressBase = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool keepOpen() const;
    void showLine(const QString &Text) override;
    void setShown(bool Show) override;
    void setStopButtonShown(bool Show) override;
    void setLineFormats(const QString &DateFormat,
                        const std::optional<QString> &MainFormat) override;

    bool m_showMainForm = true;
    bool m_keepsPosition = false;
};
