// Entry points, class object and object lifetime of the component.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "component/frame/module.h"
#include "platform/trace/trace.h"
#include "tests/osprey/component_fixture.h"

namespace {

using osprey::testing::ComPtr;
using osprey::testing::create;
namespace trace = platform::trace;

// A GUID the component never serves: as an interface it must be refused with E_NOINTERFACE, and as
// a class with CLASS_E_CLASSNOTAVAILABLE.
constexpr GUID kOtherGuid = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

// An interface asked for, the answer and the debug trace lines it gives.
struct InterfaceCase {
  const char* name;
  // Held by reference, so each case must bind to an IID that outlives the loop: the header's
  // constants, or the REFIID parameters of expect_query_answers for the length of that call.
  const GUID& iid;
  HRESULT expected;
  // The whole list of debug lines the call must emit. It is compared for equality, so an extra,
  // missing or reordered line fails the case.
  std::vector<std::string> traces;
};

TEST(DllGetClassObject, AnswersPerClassAndInterface) {
  struct Case {
    const char* name;
    const GUID& clsid;
    const GUID& iid;
    HRESULT expected;
  };
  // The class object answers only for IClassFactory and IUnknown; the component's own interfaces
  // come from CreateInstance, not from the class object.
  const Case cases[] = {
      {"class factory", CLSID_Osprey, IID_IClassFactory, S_OK},
      {"unknown", CLSID_Osprey, IID_IUnknown, S_OK},
      {"component interface", CLSID_Osprey, IID_IOspreyCtrl, E_NOINTERFACE},
      {"other interface", CLSID_Osprey, kOtherGuid, E_NOINTERFACE},
      {"other class", kOtherGuid, IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture for each case, so the lines checked are only those this call emitted.
    trace::Capture capture;
    // A non-null marker: on failure the call must overwrite it with null, which shows the out
    // pointer is written on every path.
    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(DllGetClassObject(c.clsid, c.iid, &object), c.expected);
    // Only the first line is checked here; the class object may trace more after its entry line.
    EXPECT_EQ(capture.debug_lines().front(), "Entry DllGetClassObject");
    if (c.expected == S_OK) {
      ASSERT_NE(object, nullptr);
      // The caller holds the only reference: the object goes with this Release.
      EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 0u);
    } else {
      EXPECT_EQ(object, nullptr);
    }
  }
  // A null out pointer is refused with E_POINTER even for a class and interface that would
  // otherwise succeed.
  EXPECT_EQ(DllGetClassObject(CLSID_Osprey, IID_IClassFactory, nullptr), E_POINTER);
}

// The traces show that an IOspreyCtrl object builds two control classes while an IOspreyCtrl2
// object builds one, and that refused interfaces stop right after the entry line.
TEST(CFactory, CreatesOnlyTheTwoComponentInterfaces) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(DllGetClassObject(CLSID_Osprey, IID_IClassFactory, factory.out()), S_OK);
  const InterfaceCase cases[] = {
      {"IOspreyCtrl",
       IID_IOspreyCtrl,
       S_OK,
       {"Entry CFactory CreateInstance", "Entry CBaseAPI function", "Create CSTDCMDControl class",
        "Create CVCommCMDControl class", "QueryInterface", "Find IID_IOspreyCtrl interface"}},
      {"IOspreyCtrl2",
       IID_IOspreyCtrl2,
       S_OK,
       {"Entry CFactory CreateInstance", "Entry CBaseAPI2 function",
        "Create CVCommCMDControl class", "QueryInterface", "Find IID_IOspreyCtrl2 interface"}},
      {"IUnknown", IID_IUnknown, E_NOINTERFACE, {"Entry CFactory CreateInstance"}},
      {"IClassFactory", IID_IClassFactory, E_NOINTERFACE, {"Entry CFactory CreateInstance"}},
      {"other", kOtherGuid, E_NOINTERFACE, {"Entry CFactory CreateInstance"}},
  };
  for (const InterfaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    trace::Capture capture;
    IUnknown* object = reinterpret_cast<IUnknown*>(0x1);
    // pUnkOuter is null here; aggregation is refused in a separate test.
    EXPECT_EQ(factory->CreateInstance(nullptr, c.iid, reinterpret_cast<void**>(&object)),
              c.expected);
    EXPECT_EQ(capture.debug_lines(), c.traces);
    if (c.expected == S_OK) {
      ASSERT_NE(object, nullptr);
      // Release returning 0 shows the new object was handed out with a count of 1 and the factory
      // kept no reference to it.
      EXPECT_EQ(object->Release(), 0u);
    } else {
      EXPECT_EQ(object, nullptr);
    }
  }
  // Every created object is released by now; the factory, still held by its ComPtr, does not keep
  // the module loaded.
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(CFactory, RefusesAggregationAndNullOut) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(DllGetClassObject(CLSID_Osprey, IID_IClassFactory, factory.out()), S_OK);
  void* object = reinterpret_cast<void*>(0x1);
  // A non-null outer, whatever it points to, must be answered with CLASS_E_NOAGGREGATION and a
  // nulled out pointer.
  auto* outer = reinterpret_cast<IUnknown*>(factory.get());
  EXPECT_EQ(factory->CreateInstance(outer, IID_IOspreyCtrl, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IOspreyCtrl, nullptr), E_POINTER);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// Count trace: the ComPtr holds 1; AddRef gives 2; QueryInterface for IUnknown gives 3 and returns
// the same pointer; the two Releases give 2 and then 1, leaving the ComPtr's reference.
TEST(CFactory, ReferenceCountOfTheClassObject) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(DllGetClassObject(CLSID_Osprey, IID_IClassFactory, factory.out()), S_OK);
  EXPECT_EQ(factory->AddRef(), 2u);
  IUnknown* again = nullptr;
  EXPECT_EQ(factory->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again)), S_OK);
  EXPECT_EQ(again, static_cast<IUnknown*>(factory.get()));
  EXPECT_EQ(factory->Release(), 2u);
  EXPECT_EQ(again->Release(), 1u);
  void* none = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(factory->QueryInterface(IID_IOspreyCtrl, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  // Class objects are not objects of the module.
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// The module can unload only when no component object is alive and no server lock is held; each of
// the two keeps it loaded by itself.
TEST(DllCanUnloadNow, FollowsLiveObjectsAndServerLocks) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(DllGetClassObject(CLSID_Osprey, IID_IClassFactory, factory.out()), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  {
    ComPtr<IOspreyCtrl> ctrl;
    ComPtr<IOspreyCtrl2> ctrl2;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IOspreyCtrl, ctrl.out()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IOspreyCtrl2, ctrl2.out()), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    ctrl.reset();
    // ctrl2 is still alive, so releasing ctrl alone does not free the module.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  }
  EXPECT_EQ(DllCanUnloadNow(), S_OK);

  // Locks are counted: two locks need two unlocks before DllCanUnloadNow answers S_OK again.
  EXPECT_EQ(factory->LockServer(1), S_OK);
  EXPECT_EQ(factory->LockServer(1), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  EXPECT_EQ(factory->LockServer(0), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  EXPECT_EQ(factory->LockServer(0), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

template <typename Interface>
void expect_query_answers(REFIID own, REFIID other, const char* found_trace) {
  ComPtr<Interface> object;
  // The object is created through its own interface and starts with a count of 1, held by the
  // ComPtr.
  create(own, object);
  const InterfaceCase cases[] = {
      {"IUnknown", IID_IUnknown, S_OK, {"QueryInterface", "Find IID_IUnknown interface"}},
      {"own", own, S_OK, {"QueryInterface", found_trace}},
      {"the other component interface", other, E_NOINTERFACE, {"QueryInterface", "E_NOINTERFACE"}},
      {"IClassFactory", IID_IClassFactory, E_NOINTERFACE, {"QueryInterface", "E_NOINTERFACE"}},
  };
  for (const InterfaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    trace::Capture capture;
    IUnknown* answer = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(object->QueryInterface(c.iid, reinterpret_cast<void**>(&answer)), c.expected);
    EXPECT_EQ(capture.debug_lines(), c.traces);
    if (c.expected == S_OK) {
      EXPECT_EQ(answer, static_cast<IUnknown*>(object.get()));
      // The successful query added one reference to the object's single one, so Release goes back
      // to 1.
      EXPECT_EQ(answer->Release(), 1u);
    } else {
      EXPECT_EQ(answer, nullptr);
    }
  }
  EXPECT_EQ(object->QueryInterface(own, nullptr), E_POINTER);
  // The count is back at 1 after the loop, so every successful query was balanced.
  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(object->Release(), 1u);

  // The status interface is the same object: one count, and back again.
  IOspreyStatus* status = nullptr;
  trace::Capture capture;
  ASSERT_EQ(object->QueryInterface(IID_IOspreyStatus, reinterpret_cast<void**>(&status)), S_OK);
  EXPECT_EQ(capture.debug_lines(),
            (std::vector<std::string>{"QueryInterface", "Find IID_IOspreyStatus interface"}));
  // The status pointer holds one reference on the same count: ComPtr 1 + status 1 = 2, AddRef
  // makes 3, Release makes 2.
  EXPECT_EQ(object->AddRef(), 3u);
  EXPECT_EQ(object->Release(), 2u);
  Interface* back = nullptr;
  ASSERT_EQ(status->QueryInterface(own, reinterpret_cast<void**>(&back)), S_OK);
  EXPECT_EQ(back, object.get());
  // Querying back from the status interface gives the original pointer and adds to the same count
  // (3), so Release returns 2.
  EXPECT_EQ(back->Release(), 2u);
  OspreyOutcome outcome{};
  // Seeded with a value that is not OSPREY_OUTCOME_OK, so the check below sees GetLastOutcome
  // actually write the field.
  outcome.kind = 99;
  EXPECT_EQ(status->GetLastOutcome(&outcome), 1);
  EXPECT_EQ(outcome.kind, OSPREY_OUTCOME_OK) << "nothing has failed yet";
  // The status reference is the last extra one; the ComPtr's remains, hence 1.
  EXPECT_EQ(status->Release(), 1u);
}

TEST(ComponentObjects, QueryInterfaceOffersIUnknownTheirOwnInterfaceAndTheStatus) {
  {
    SCOPED_TRACE("CBaseAPI");
    expect_query_answers<IOspreyCtrl>(IID_IOspreyCtrl, IID_IOspreyCtrl2,
                                      "Find IID_IOspreyCtrl interface");
  }
  {
    SCOPED_TRACE("CBaseAPI2");
    expect_query_answers<IOspreyCtrl2>(IID_IOspreyCtrl2, IID_IOspreyCtrl,
                                       "Find IID_IOspreyCtrl2 interface");
  }
  // Both helpers' ComPtrs have gone out of scope, so no component object is left alive.
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(Module, EnumerationMutexCanBeTakenAgainByItsHolder) {
  // The mutex is recursive: the thread that holds it can lock it again, and each lock needs its
  // own unlock.
  std::recursive_timed_mutex& mutex = osprey::frame::enumeration_mutex();
  ASSERT_TRUE(mutex.try_lock());
  EXPECT_TRUE(mutex.try_lock());
  mutex.unlock();
  mutex.unlock();
}

}  // namespace
