// Values the command-file processor's own files share.
#pragma once

#include <QStringView>

#include <cstdint>

namespace tessmarproc {

inline constexpr QStringView kDefaultPort = u"22706";
inline constexpr QStringView kDefaultResult = u"result.csv";
inline constexpr int32_t kFileMissing = 103;
inline constexpr int32_t kUserStop = 104;

} // namespace tessmarproc
