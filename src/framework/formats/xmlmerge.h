// XML merge, compare and sort: lists of items under one parent element are sorted by a key
// read from each item and compared pairwise (new, deleted, changed items; sums of matching
// items); the sort is also offered on its own for the children of any node of a file.
#pragma once

#include "framework/base/baseclasses.h"
#include "framework/formats/xmldocument.h"

#include <QString>
#include <QStringView>

class TErr;

enum TXMLSortAs { saString, saInt64, saFloat, saCharInt64C, saCharInt64NC };

struct TXMLCompareData
{
    TXMLSortAs XMLSortAs = saInt64;
    bool Descending = false;
    // The key node's path relative to an item.
    QString SortNodePath;
    // Comparisons in which both keys were found.
    int DoneCount = 0;
};

enum TXMLMergeType { xmt3Files, xmt1File, xmt1FileDiff, xmt1Sum };

class TXMLMerge : public TClassErrLink
{
public:
    explicit TXMLMerge(TErr *aErrLink);

    void Clear();
    void ClearRes();
    // False when a sum failed, a file does not load or a result is not written (error 601).
    bool Merge(TXMLMergeType aXMLMergeType, const QString &aSourceFileName,
               const QString &aCompareToFileName, const QString &aDestFileName,
               QStringView aNodePathToParent, QStringView aNodeItemName);

    bool Changed() const { return fChanged; }
    int NewCount() const { return fNewCount; }
    int ChangedCount() const { return fChangedCount; }
    int DeletedCount() const { return fDeletedCount; }

    TXMLSortAs XMLSortAs = saInt64;
    bool Descending = false;
    QString ItemNodePathToSort;
    // Child names to add up in xmt1Sum (empty: every child).
    QString SumNodeNames;
    QString SumNodeNamesSeparator;

private:
    bool fChanged = false;
    int fNewCount = 0;
    int fChangedCount = 0;
    int fDeletedCount = 0;
};

// Negative, 0 or positive by the items' keys; 0 when either key is missing.
int CompareXMLItems(const TALXMLNode &itemA, const TALXMLNode &itemB, TXMLCompareData &compareData);
// Sorts the node's children by their keys, stably; items without a key come first. changed
// tells whether two keys were compared. Error 612 for no node.
bool SortXMLNodeChildren(TErr *errLink, const TALXMLNode &node, QStringView sortPath, bool &changed,
                         TXMLSortAs sortAs, bool descending);
// Sorts the children of the node at parentPath (the root's name first) and saves the file (the
// previous one kept with the suffix "bak" when makeBak). changed tells whether keys were
// compared.
bool SortXMLFileItems(TErr *errLink, const QString &fileName, QStringView parentPath,
                      QStringView sortPath, bool &changed, TXMLSortAs sortAs, bool descending,
                      bool makeBak);
bool XMLMergeFiles(TErr *errLink, const QString &sourceFile, const QString &compareToFile,
                   const QString &destFile, QStringView pathToParent, QStringView itemName,
                   QStringView sortPath, bool &changed, TXMLMergeType mergeType, TXMLSortAs sortAs,
                   bool descending, QStringView sumNodeNames, QStringView sumSeparator);
// The sums are written into the compare-to file.
bool XMLSumFiles(TErr *errLink, const QString &sourceFile, const QString &compareToFile,
                 QStringView pathToParent, QStringView itemName, QStringView sortPath,
                 QStringView sumNodeNames, bool &changed, TXMLSortAs sortAs, bool descending,
                 QStringView sumSeparator);
