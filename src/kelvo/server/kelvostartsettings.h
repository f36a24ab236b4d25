// The family settings that the program loads once at start-up from kelvo.ini (sections
// Network, Client and Kelvo); the server session and the clients read them.
#pragma once

#include <cstdint>

struct TKelvoStartSettings
{
    int32_t TcpConnectTryCntSP = 2;      // tcp_connect_trycnt_sp
    int32_t TcpConnectTryPauseSP = 2000; // tcp_connect_trypause_sp
    int32_t TcpConnectTryCntCS = 2;      // tcp_connect_trycnt_cs
    int32_t TcpConnectTryPauseCS = 2000; // tcp_connect_trypause_cs
    int32_t ServerPingTimeout = 1500;
    int32_t ServerPServerPingTryCnt = 3;
    uint8_t ButOverTolerancePixels = 0;
    uint8_t ButNewPosDelta = 20;
    int32_t KeyMaxRepeatCount = 0;
    int32_t KeyRepeatFirstPause = 800;
    int32_t KeyRepeatNextPause = 41;
    int32_t MaxBillDepth = 3;
    bool NestedBillsAllowed = true; // MaxBillDepth above 1
};

TKelvoStartSettings &KelvoStartSettings();
