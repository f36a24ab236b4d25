// The slot transport of a network module (LAN, UDP): the module reads its settings, connects to
// the code's first parameter, sends and reads, and disconnects; its texts are the job's.
#pragma once

#include "framework/devices/prndevtransport.h"

template <class TModule> class TIPModuleTransport : public TPrnDevTransport
{
public:
    void SettingsFromNode(const TALXMLNode &Node) override { m_module.SettingsFromNode(Node); }
    Outcome Connect(TPrnDevSet &Set) override
    {
        QString text;
        const bool connected = m_module.ConnectToIP(Set.GetDevPar1(), text, Set.dvName);
        return PrnDevOutcome(connected, text);
    }
    Outcome Disconnect(const TPrnDevSet &) override
    {
        m_module.Disconnect();
        return PrnDevOk();
    }
    Outcome SendData(const TPrnDevSet &, const QByteArray &Data, int32_t ToRead, QByteArray &Answer,
                     uint32_t CustomAnswerTimeout) override
    {
        QString text;
        const bool sent = m_module.SendAndReadData(Data, ToRead, Answer, text, CustomAnswerTimeout);
        return PrnDevOutcome(sent, text);
    }
    void CloseDevices() override { m_module.Disconnect(); }

protected:
    TModule m_module;
};
