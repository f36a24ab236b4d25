// The framework's own dialog forms: a form whose modal display can time out and press its
// default button, the message box built on it (Czech captions, count-down, error colours,
// Ctrl+C copies the box), the one-line input dialog and the file dialogs that remember the
// last folder per kind of file. All of them need a widget application.
#pragma once

#include "framework/base/appkeys.h"
#include "framework/text/formatbase.h"

#include <QDialog>
#include <QFlags>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>

class QLabel;
class QPushButton;
class QWidget;

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    mbClose
};
using TMsgDlgButtons = uint32_t;
constexpr TMsgDlgButtons MsgDlgBtn(TMsgDlgBtn Button)
{
    return 1u << Button;
}

// Modal results.
enum : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 8,
    mrAll = 12,
    mrNoToAll = 13,
    mrYesToAll = 14
};

// The default colour value: nothing set.
constexpr TColor clDefault = 0x20000000;

// The button's component name, caption and modal result.
QString MsgDlgButtonName(TMsgDlgBtn Button);
QString MsgDlgButtonCaption(TMsgDlgBtn Button);
int MsgDlgButtonResult(TMsgDlgBtn Button);

class TFormTimeout : public QDialog
{
public:
    explicit TFormTimeout(QWidget *Parent = nullptr);

    TMsgDlgBtn DefaultButtonLink = mbCancel;
    // The modal result; fTimeout 0 is an ordinary modal display.
    int ShowModalTimeout(uint32_t fTimeout);
    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int Value);

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    int m_modalResult = mrNone;
    bool m_timed = false;
};

class TFormFocus : public QDialog
{
public:
    explicit TFormFocus(QWidget *Parent = nullptr) : QDialog(Parent) {}
    QPointer<QWidget> FocusControlOnShowLink;

protected:
    void showEvent(QShowEvent *event) override;
};

class TMessageFormQZ : public TFormTimeout
{
public:
    explicit TMessageFormQZ(QWidget *Parent = nullptr);
    QLabel *Message = nullptr;
    // The box as text: lines of 27 "-", the caption, the message, the button captions.
    QString BoxText() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// The average width of the letters A-Z, a-z and the text height of the font.
QSize AverageCharSize(const QFont &Font);

TMessageFormQZ *CreateMsgForm(const QString &aMsg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                              uint32_t fTimeout, const QStringList &Captions, const QString &aTitle,
                              TColor BackColor, const QFont *Font, TMsgDlgBtn DefaultButton,
                              TColor FontColor = clDefault);
// FontColor is the colour the font carries (the message text's colour).
int ShowMsgForm(const QString &aMsg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                TMsgDlgBtn pDefaultButton, const QStringList &Captions, uint32_t fTimeout,
                HWND OwnerWnd, TColor BackColor, const QString &aTitle, const QFont *Font,
                TColor FontColor = clDefault);
// FontSize 0 or below keeps the size; FontStyle: bit 0 bold, 1 italic, 2 underline,
// 3 strike-out.
int ShowMsgFormFont(const QString &aMsg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                    TMsgDlgBtn pDefaultButton, const QStringList &Captions, uint32_t fTimeout,
                    HWND OwnerWnd, TColor BackColor, const QString &aTitle, const QString &FontName,
                    int FontSize, int FontStyle, TColor FontColor);

// fOptions: "1" hides the typed characters.
bool InputQueryEx(const QString &ACaption, const QString &APrompt, QString &Value,
                  const QString &fOptions);

// The chosen names (several separated by line breaks), empty when cancelled.
QString SelectFileToOpen(QWidget *Owner, const QString &Ext, const QString &InitialDir,
                         QString &FileNames, const QString &FileName, bool fMustExist, bool fMulti,
                         const QString &Title);
QString SelectFileToSave(QWidget *Owner, const QString &Ext, const QString &InitialDir,
                         QString &FileName, bool fOverwritePrompt, const QString &DefaultName,
                         const QString &Title);

// A Delphi colour (0x00BBGGRR) as a Qt colour.
QColor ColorFromTColor(TColor Color);
