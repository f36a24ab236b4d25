#pragma once
#ifdef __cplusplus
#include "../../src/pch.h"
#include <gtest/gtest.h>
#endif
