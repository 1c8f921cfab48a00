#pragma once
// A tiny in-process server the COM tests load through the registry.

#include "platform/com/com_abi.h"

// {5A1D3E70-2B4C-4F8E-9D61-0C7B3A2E1F44}
constexpr CLSID CLSID_TestAdder = {
    0x5A1D3E70, 0x2B4C, 0x4F8E, {0x9D, 0x61, 0x0C, 0x7B, 0x3A, 0x2E, 0x1F, 0x44}};
// {9E4C2A17-6B3D-4E51-A8F0-7D2C5B1E3A96}
constexpr IID IID_ITestAdder = {
    0x9E4C2A17, 0x6B3D, 0x4E51, {0xA8, 0xF0, 0x7D, 0x2C, 0x5B, 0x1E, 0x3A, 0x96}};

class ITestAdder : public IUnknown {
 public:
  virtual int32_t Add(int32_t a, int32_t b) = 0;

 protected:
  ~ITestAdder() = default;
};
