// The on-screen print device (connection code FRM): one window per device ID shows the printed
// documents as text, keeps them in a history the operator pages through, saves and clears, and
// offers a reprint through the module's OnReprint. Windows live until the module goes; closing
// one only hides it. Font, caption template, history size and position per device ID are kept
// in DevForm.ini of the local-data folder. Without a display no window is made and documents are
// dropped.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QPlainTextEdit;
class QToolBar;

struct TPrintData
{
    QString data;
};

// Sends a stored document again; answers an "OK" or "ERR" reply.
using TReprintFunc =
    std::function<QString(QObject *Sender, const QString &fDevID, const QString &prndataWithESC)>;

class TDevForm : public QMainWindow
{
public:
    TDevForm(QWidget *AOwner, const QString &aDevFormID, const QString &aDevFormType);
    ~TDevForm() override;

    void AddData(const QString &MemoData);
    void RunForm();
    void ClearHistory();
    void ShowPrintData(int n);

    QString DevFormType() const { return fDevFormType; }
    void SetDevFormType(const QString &Value);
    QString DevFormParams() const { return fDevFormParams; }
    void SetDevFormParams(const QString &Value) { fDevFormParams = Value; }
    QString ReprintDeviceID() const { return fReprintDeviceID; }
    void SetReprintDeviceID(const QString &Value);
    QString DevFormID() const { return fDevFormID; }
    QString ActualDataWithESC() const { return fActualDataWithESC; }
    QString IniFileName() const { return fIniFileName; }
    QPlainTextEdit *Memo() const { return mmoLines; }
    // The action behind a tool button, by the button's name ("btnPrevData", "RePrint", ...).
    QAction *ButtonAction(const QString &Name) const;
    bool ButtonsExpanded() const { return m_expanded; }

    TReprintFunc fOnReprint;
    QString DevID;
    QString DevPrintOptions;
    QString ESCData;
    int PrnCnt = 0;
    int PrnAct = 0;
    QString FrmCaption;
    // Oldest documents beyond this many are dropped (key HistoryMax).
    int HistoryMax = 1000;

    static QString DefaultCaption();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    QAction *addButton(const QString &Name, const QString &Hint, bool Always);
    void updateButtons();
    void buildCaption();
    void moveBy(int Delta);
    void reprint();
    void saveToFile();
    void askClearHistory();
    void chooseFont();
    void showInfo();
    void loadSettings();
    void saveSettings();
    void focusEnd();

    QString fActualDataWithESC;
    QString fDevFormType;
    QString fReprintDeviceID;
    QString fDevFormParams;
    QString fFormCaption;
    std::vector<TPrintData> fPrintData;
    bool fShowOnTaskBar = true;
    QString fIniFileName;
    QString fDevFormID;

    QToolBar *m_toolBar = nullptr;
    QPlainTextEdit *mmoLines = nullptr;
    std::vector<std::pair<QAction *, bool>> m_buttons;               // action, always shown
    std::vector<std::pair<QAction *, QAction *>> m_hiddenButtonKeys; // button, its keys
    QAction *m_expand = nullptr;
    QAction *m_reprint = nullptr;
    bool m_expanded = false;
    bool m_settingsLoaded = false;
    int m_fontCharset = 238; // East European
};

class TFormModule
{
public:
    TFormModule();
    ~TFormModule();
    TFormModule(const TFormModule &) = delete;
    TFormModule &operator=(const TFormModule &) = delete;

    bool SetParsQZ(const QString &aDevFormID, const QString &aReprintDeviceID,
                   const QString &aDevFormParams, const QString &aDevPrintOptions,
                   const QString &aESCData);
    bool ShowDataQZ(const QString &aDevFormID, const QString &data);
    bool GetDevStatusQZ(const QString &aDevFormID) const;
    void ClearHistory(const QString &aDevFormID);
    // The window of the ID, or nullptr.
    TDevForm *Form(const QString &aDevFormID) const;

    TReprintFunc OnReprint;

private:
    TDevForm *formFor(const QString &aDevFormID);

    std::vector<std::pair<QString, std::unique_ptr<TDevForm>>> fFormList;
};

// The process's print windows, made on first use and freed before the application object.
TFormModule *FormDeviceModule();
