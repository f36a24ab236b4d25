// The system data of the POS database, the SYSDATA table: named texts and settings blobs (grid
// layouts, label texts) under an id, filed by category and sub-category.
#pragma once

#include "kelvo/tables/wobjectxml.h"

#include <QString>
#include <QStringView>

class TWSysData : public TWObjectXML
{
public:
    explicit TWSysData(ObjectRef aSender);

    QString GetData(QStringView id, QStringView DefaultValue) const;
    // The data in the "$" escape, decoded.
    QString GetDataBin(QStringView id) const;
    // Changes the local row (no update event) and, with fSendUpdateToServer, tells the server;
    // True when the server answered "OK" or nothing was sent.
    bool SetData(QStringView id, QStringView data, QStringView category, QStringView subcat,
                 bool fSendUpdateToServer);
    bool SetDataBin(QStringView id, QStringView data, QStringView category, QStringView subcat,
                    bool fSendUpdateToServer);
    // The label of a grid column: the user's own, else the original, else def, else colname.
    QString GetGridLabel(QStringView gridname, QStringView colname, QStringView def) const;

    // The PAR of "SETSYSDATA".
    static QString SetDataPar(QStringView id, QStringView data, QStringView category,
                              QStringView subcat);
};
