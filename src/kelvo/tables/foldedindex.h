// The first position of each id, ids compared ignoring case through their case-folded form.
#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

class FoldedIndex
{
public:
    void clear() { m_first.clear(); }
    // A later entry of a known id does not replace the first one.
    void add(QStringView id, int position)
    {
        const QString key = fold(id);
        if (!m_first.contains(key))
            m_first.insert(key, position);
    }
    int find(QStringView id) const { return m_first.value(fold(id), -1); }

private:
    static QString fold(QStringView id) { return id.toString().toCaseFolded(); }

    QHash<QString, int> m_first;
};
