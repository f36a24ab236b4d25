// The expression evaluator: an arithmetic formula parsed once into a tree and evaluated on
// request, with variables looked up by name in name=value lines or passed by index. Arithmetic
// is in long double; its messages are Czech.
#pragma once

#include "platform/formatsettings.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

enum TCalcExpressType { cetUseVariableNames = 0, cetUseVariableValues = 1 };

// The error an evaluation raises; its text is the evaluator's ErrText.
class ECalcExpressError : public std::runtime_error
{
public:
    explicit ECalcExpressError(const QString &text);
    QString text() const { return m_text; }

private:
    QString m_text;
};

class TCalcExpress
{
public:
    explicit TCalcExpress(const TFormatSettings &aFormatSettings);
    ~TCalcExpress();
    TCalcExpress(const TCalcExpress &) = delete;
    TCalcExpress &operator=(const TCalcExpress &) = delete;

    TCalcExpressType CalcExpressType() const { return fCalcExpressType; }
    void SetCalcExpressType(TCalcExpressType value) { fCalcExpressType = value; }
    QString Formula() const { return FFormula; }
    QChar DecimalSeparator() const { return FormatSettinsInt.DecimalSeparator; }
    // Parses; a failure leaves no tree (fErr and ErrText tell why).
    void SetFormula(QStringView value);
    // As SetFormula; a formula whose tokens are of the kinds of the last parsed one keeps its
    // tree, only the leaves are read again (the parse depends on the kinds alone).
    void SetFormulaReusing(QStringView value);
    // What error texts write in place of the formula (a secret's formula is the log's mask);
    // empty: the formula itself.
    void SetShownFormula(const QString &value) { m_shownFormula = value; }
    // Forgets a failure of an earlier formula, as a new evaluator would start.
    void ClearError()
    {
        fErr = false;
        m_errText.clear();
    }
    const QStringList &Variables() const { return FVariables; }
    // name=value lines (cetUseVariableValues) or one name per line; the formula is parsed again.
    void SetVariables(const QStringList &lines);

    bool HasTree() const { return bool(Tree); }
    // The leaf (an index for SetNumberLeaf) of the number token of the last formula that spans
    // exactly length characters from start (0-based); -1 when there is none.
    int NumberLeafAt(qsizetype start, qsizetype length) const;
    // The leaf reads text as the lexer would have read it there; false when the number is out of
    // range (the tree is then left for a new formula to read again).
    bool SetNumberLeaf(int leaf, const QString &text);
    bool Failed() const { return fErr; }
    QString ErrText() const { return m_errText; }

    // Raises ECalcExpressError.
    void Calc(const QList<long double> &args, long double &res);
    bool CalcEasy(const QList<long double> &args, long double &res);
    long double CalcDef(const QList<long double> &args, long double aDefaultValue);

    struct Node;

private:
    struct Token
    {
        int kind;
        QString text;
        qsizetype start;
    };
    // Every token of value in order; false when the lexer fails (state and error kept).
    bool lexAll(QStringView value, std::vector<Token> &tokens);
    bool refreshLeaves(const std::vector<Token> &tokens);
    bool setLeafText(Node &node, const QString &text);

    [[noreturn]] void raise(QStringView message);
    void nextLex();
    void readNumber(qsizetype start);
    std::unique_ptr<Node> expression();
    std::unique_ptr<Node> term();
    std::unique_ptr<Node> factor();
    std::unique_ptr<Node> leaf();
    long double leafValue(const Node &node, const QList<long double> &args);
    long double apply(const Node &node, long double x, long double y);
    long double eval(const Node &root, const QList<long double> &args);

    bool fErr = false;
    int Bc = 0;
    int PrevLex = 0;
    int Curlex = 0;
    qsizetype Pos = 1;
    qsizetype m_tokenStart = 0;
    QString curText;
    TCalcExpressType fCalcExpressType = cetUseVariableNames;
    QString FFormula;
    std::unique_ptr<Node> Tree;
    QStringList FVariables;
    TFormatSettings FormatSettinsInt;
    QString m_errText;
    QString m_shownFormula;
    // Tokens read since SetFormula began; the leaves of the tree and the token each came from.
    int m_lexCount = 0;
    std::vector<std::pair<Node *, int>> m_leaves;
    std::vector<Token> m_tokens;
    // Room for the tokens of the next formula, kept between formulas.
    std::vector<Token> m_nextTokens;
    struct EvalStep
    {
        const Node *node;
        bool operandsDone;
    };
    std::vector<EvalStep> m_steps;
    std::vector<long double> m_values;
};
