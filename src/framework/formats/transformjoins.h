// Joins of the transform templates: a second XML file read once per run into a sorted lookup
// list, from which each source item gets the record (or one value of it) whose ID matches the
// item's value at a match path, as a new child element named after the join.
#pragma once

#include "framework/base/baseclasses.h"
#include "framework/formats/xmldocument.h"

#include <QString>
#include <QStringView>

#include <memory>
#include <utility>
#include <vector>

class TErr;
class TTransformJoinList;

class TTransformJoin : public TObjectErrLink
{
public:
    TTransformJoin(TErr *aErrLink, TTransformJoinList *aTTransformJoinLink);

    void Clear();
    // Reads an active `join` element; relative file names are taken in aTemplatePath.
    void SetXMLNode(const TALXMLNode &xNode, QStringView aTemplatePath);
    // Adds error 133 for every setting that is missing; a missing join file is logged with its
    // name. All checks run.
    bool IsReady();
    // Appends the join element to the item when the item has a value at the match path. A join
    // file that exists but does not parse raises EALXMLDocError.
    void MatchedDataToXML(const TALXMLNode &xNode);
    // Loads on first use; the join element text for the ID (empty when there is no ID node).
    void GetMatchedXML(QStringView id, QString &xml);

    bool DataLoaded() const { return fDataLoaded; }
    int RecordCount() const { return int(fFieldDataXMLList.size()); }

    TTransformJoinList *fTTransformJoinLink = nullptr;
    bool fDataLoaded = false;
    QString fJoinName;
    QString fFileName;
    QString fFieldsRoot;
    QString fFieldsChild;
    QString fFieldIDPath;
    QString fDataPath;
    QString fMatchIDPath;

private:
    void loadData();
    // ID -> joined text, sorted by ID (case ignored) keeping file order among equal IDs, so a
    // lookup finds the first record of an ID.
    std::vector<std::pair<QString, QString>> fFieldDataXMLList;
};

// Join name -> join, in template order; owns the joins.
class TTransformJoinList
{
public:
    explicit TTransformJoinList(TErr *aErrLink);
    ~TTransformJoinList();
    TTransformJoinList(const TTransformJoinList &) = delete;
    TTransformJoinList &operator=(const TTransformJoinList &) = delete;

    void Clear();
    // Clears; an active `joins` element gives its active `join` children.
    void SetXMLNode(const TALXMLNode &xNode, QStringView aTemplatePath);
    int AddFromXMLNode(const TALXMLNode &xNode, QStringView aTemplatePath);
    void MatchedDataToXML(const TALXMLNode &xNode);
    bool IsReady();

    int Count() const { return int(m_joins.size()); }
    TTransformJoin *Items(int Index) const { return m_joins.at(size_t(Index)).get(); }
    TErr *ErrLink() const { return fErrLink; }

    // The run's progress prefix (see TransformProgressPrefixPrepared).
    QString ProgressPrefix;

private:
    TErr *fErrLink = nullptr;
    std::vector<std::unique_ptr<TTransformJoin>> m_joins;
};

// The progress prefix ("Transformace" when empty or absent), then " - " and the sub text when
// that is not empty.
QString TransformProgressPrefixPrepared(QStringView prefix, QStringView fSubText);
