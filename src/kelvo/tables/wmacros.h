// The macros of the POS system, the MACRO table: a macro text under an id and the keyboard
// shortcuts that start it.
#pragma once

#include "framework/text/stringlists.h"
#include "kelvo/tables/wobjectxml.h"

#include <QString>
#include <QStringView>

class TWMacro : public TWObjectXML
{
public:
    explicit TWMacro(ObjectRef aSender);

    QString GetMacro(QStringView macroid) const;
    // Shortcut key text -> macro id.
    const TStringListQZ &MacroShortCutList() const { return fMacroShortCutList; }

    void InitDataAfter(TInitDataAfter fInitAfter, TInitDataAfterOpts fInitAfterOpts) override;
    void Clear() override;

private:
    TStringListQZ fMacroShortCutList;
};
