// The lines of a text held in one UTF-8 array with where each line starts: a long script costs
// its bytes and four bytes a line, and a line is decoded when it is read.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

class TextLineStore
{
public:
    // The lines of Text (CR LF, CR or LF end a line, as splitTextLines) added at the end.
    void append(QStringView Text);
    // The same for a text given as UTF-8; a store that is empty keeps Utf8 itself.
    void appendUtf8(QByteArray Utf8);
    void clear();
    qsizetype size() const { return m_starts.size(); }
    bool isEmpty() const { return m_starts.isEmpty(); }
    QString operator[](qsizetype Index) const;
    // Everything appended, with its own line ends; a text that did not end a line is followed
    // by LF.
    const QByteArray &utf8() const { return m_text; }

private:
    QByteArray m_text;
    // Offsets into m_text: a script is read into memory whole, far below 4 GiB.
    QList<quint32> m_starts;
};
