// Small counted objects for the foundation tests: each one reports its destruction.
#pragma once

#include <cstdint>

#include "foundation/reference.h"
#include "zep/base.h"

class ITestItem : public IZEPReference {
 public:
  virtual int Value() = 0;

 protected:
  // Protected, so code that holds an interface pointer cannot delete it and has to go through
  // Release.
  ~ITestItem() = default;
};

class ITestItemEnum : public IZEPReference {
 public:
  virtual ZEPResult GetFirst(ITestItem** item) = 0;
  virtual ZEPResult GetNext(ITestItem** item) = 0;
  virtual ZEPResult Clone(ITestItemEnum** clone) = 0;
  virtual std::uint64_t GetCount() = 0;

 protected:
  ~ITestItemEnum() = default;
};

class TestItem final : public zep::ZEPObject<ITestItem> {
 public:
  TestItem(int value, int* destroyed) : value_(value), destroyed_(destroyed) {}
  int Value() override { return value_; }

 private:
  // Private, so the item cannot live on the stack. The counter is borrowed and must outlive the
  // item; a null pointer turns the report off.
  ~TestItem() override {
    if (destroyed_ != nullptr) ++*destroyed_;
  }
  int value_;
  int* destroyed_;
};
