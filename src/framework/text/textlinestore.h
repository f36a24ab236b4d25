// The lines of a text held in one string, each line ended by LF, with where each line starts:
// a long script costs its characters and one position a line, not a string a line.
#pragma once

#include <QList>
#include <QString>
#include <QStringView>

class TextLineStore
{
public:
    // The lines of Text (CR LF, CR or LF end a line, as splitTextLines) added at the end.
    void append(QStringView Text);
    void clear();
    qsizetype size() const { return m_starts.size(); }
    bool isEmpty() const { return m_starts.isEmpty(); }
    QStringView operator[](qsizetype Index) const;

private:
    QString m_text;
    QList<qsizetype> m_starts;
};
