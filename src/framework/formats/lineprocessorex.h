// The line processor that runs every line through its line works.
#pragma once

#include "framework/base/lineprocessor.h"
#include "framework/formats/lineworks.h"

class TLineProcessorEx : public TLineProcessor
{
public:
    using TLineProcessor::TLineProcessor;

    TLineWorks &LineWorks() { return fLineWorks; }

protected:
    void ProcessOneLine() override;

private:
    TLineWorks fLineWorks;
};
